#include "platform/windows/win_microphone.h"

#include <windows.h>
#include <mmdeviceapi.h>

namespace pindle {

bool WinMicrophone::default_input_present() {
    // The calling task's thread may not have COM yet; leave it as it was found.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    bool present = false;
    IMMDeviceEnumerator* enumerator = nullptr;
    if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                   __uuidof(IMMDeviceEnumerator),
                                   reinterpret_cast<void**>(&enumerator)))) {
        IMMDevice* device = nullptr;
        if (SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &device)) && device) {
            present = true;
            device->Release();
        }
        enumerator->Release();
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return present;
}

}  // namespace pindle
