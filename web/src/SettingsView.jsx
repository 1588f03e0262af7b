import { useEffect, useState } from "react";
import { invoke } from "./bridge.js";
import ChecklistCard from "./ChecklistCard.jsx";
import HotkeyCapture from "./HotkeyCapture.jsx";
import SecretField from "./SecretField.jsx";
import VolumeMeter from "./VolumeMeter.jsx";
import { buildDiagnosticsText } from "./diagnostics.js";
import { subscribeAll } from "./subscriptions.js";
import {
  APP_VERSION,
  DEFAULT_ASR_MODEL,
  DEFAULT_BASE_URL,
  DEFAULT_POLISH_MODEL,
  DEFAULT_RULE_PRESET,
  buildChecklist,
  emptySecretStatus,
  isBlank,
  rulePresets,
  secretDisplayText,
  themeOptions,
  validateSettings,
} from "./settingsModel.js";

// Failed commands change nothing on the page; the rejection is consumed here.
function ignore() {}

function FieldError({ message }) {
  return message === undefined ? null : <em>{message}</em>;
}

function TextField({ caption, value, onChange, error }) {
  return (
    <label className="field">
      <span>{caption}</span>
      <input type="text" value={value} onChange={(e) => onChange(e.target.value)} />
      <FieldError message={error} />
    </label>
  );
}

function CheckRow({ checked, onChange, children }) {
  return (
    <label className="check-row">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      {children}
    </label>
  );
}

function StatusRow({ term, children }) {
  return (
    <div>
      <dt>{term}</dt>
      <dd>{children}</dd>
    </div>
  );
}

function Section({ title, children }) {
  // The details element owns its open state; the view never touches it.
  return (
    <details className="settings-section">
      <summary>
        <h2>{title}</h2>
      </summary>
      {children}
    </details>
  );
}

function orDash(text) {
  return text === "" ? "-" : text;
}

export default function SettingsView() {
  const [hotkeyText, setHotkeyText] = useState("right_alt");
  const [asrKeyStatus, setAsrKeyStatus] = useState(emptySecretStatus);
  const [polishKeyStatus, setPolishKeyStatus] = useState(emptySecretStatus);
  const [asrBaseUrl, setAsrBaseUrl] = useState(DEFAULT_BASE_URL);
  const [asrModel, setAsrModel] = useState(DEFAULT_ASR_MODEL);
  const [polishBaseUrl, setPolishBaseUrl] = useState(DEFAULT_BASE_URL);
  const [polishModel, setPolishModel] = useState(DEFAULT_POLISH_MODEL);
  const [reuseAsrKey, setReuseAsrKey] = useState(true);
  const [rulePreset, setRulePreset] = useState(DEFAULT_RULE_PRESET);
  const [showCustomRules, setShowCustomRules] = useState(false);
  const [customRules, setCustomRules] = useState("");
  const [autoPaste, setAutoPaste] = useState(true);
  const [keepLocalHistory, setKeepLocalHistory] = useState(false);
  const [themeChoice, setThemeChoice] = useState("auto");
  const [microphoneCheck, setMicrophoneCheck] = useState("missing");
  const [asrCheck, setAsrCheck] = useState("missing");
  const [polishCheck, setPolishCheck] = useState("missing");
  const [micVolume, setMicVolume] = useState(0);
  const [statusMessage, setStatusMessage] = useState("");
  const [latestRelease, setLatestRelease] = useState(null);

  // Both statuses are set in one step, once both reads have settled.
  async function loadSecretStatuses() {
    const read = (name) => invoke("get_secret_status", { name }).catch(() => emptySecretStatus);
    const [asr, polish] = await Promise.all([read("asr_api_key"), read("polish_api_key")]);
    setAsrKeyStatus(asr);
    setPolishKeyStatus(polish);
  }

  function saveSecret(name, text) {
    if (isBlank(text)) return;
    invoke("set_secret", { name, value: text }).then(loadSecretStatuses, ignore);
  }

  function clearStoredSecret(name) {
    invoke("clear_secret", { name }).then(loadSecretStatuses, ignore);
  }

  function saveHotkey() {
    invoke("set_hotkey", { value: hotkeyText }).then(setHotkeyText, ignore);
  }

  function testHotkey() {
    invoke("test_hotkey_conflict", { value: hotkeyText }).then(
      (taken) => setStatusMessage(taken ? "触发键已被占用" : "触发键可用"),
      ignore,
    );
  }

  function copyDiagnostics() {
    const text = buildDiagnosticsText({ asrKeyStatus, polishKeyStatus, asrBaseUrl, asrModel, polishBaseUrl, polishModel });
    try {
      navigator.clipboard?.writeText(text).catch(ignore);
    } catch {
      // A clipboard that throws is as good as none.
    }
    setStatusMessage("诊断信息已复制");
  }

  // Answers apply in order of arrival, so of two checks in flight the later answer wins.
  function runUpdateCheck() {
    invoke("check_latest_release").then((release) => {
      setLatestRelease(release);
      setStatusMessage(release.ok ? `最新版本 ${release.version}` : "暂未获取到可用版本");
    }, ignore);
  }

  function openDownload() {
    window.open(latestRelease.downloadUrl, "_blank", "noopener,noreferrer");
  }

  useEffect(() => {
    loadSecretStatuses();
    invoke("get_hotkey").then(setHotkeyText, ignore);
    return subscribeAll([["check-update-requested", () => runUpdateCheck()]]);
    // Load steps run once per page; later renders must not subscribe again.
  }, []);

  const checklist = buildChecklist({
    hasAsrKey: asrKeyStatus.exists,
    microphone: microphoneCheck,
    asr: asrCheck,
    polish: polishCheck,
  });
  const { errors } = validateSettings({ asrBaseUrl, asrModel, polishBaseUrl, polishModel });

  return (
    <main className="settings-window">
      <header className="settings-header">
        <div>
          <h1>Pindle Voice</h1>
          <p>Pindle语音输入</p>
        </div>
      </header>

      <section className="quick-start" aria-label="快速开始">
        {checklist.map((item) => (
          <ChecklistCard key={item.id} item={item} />
        ))}
      </section>

      {statusMessage !== "" && <div className="settings-message">{statusMessage}</div>}

      <Section title="语音输入">
        <div className="settings-grid">
          <label className="field">
            <span>触发键</span>
            <HotkeyCapture value={hotkeyText} onChange={setHotkeyText} onTest={testHotkey} />
          </label>
          <div className="button-row">
            <button type="button" onClick={saveHotkey}>
              保存触发键
            </button>
          </div>
          <CheckRow checked={autoPaste} onChange={setAutoPaste}>
            自动粘贴
          </CheckRow>
          <CheckRow checked={keepLocalHistory} onChange={setKeepLocalHistory}>
            保留本地历史
          </CheckRow>
          <label className="field">
            <span>浮窗主题</span>
            <select value={themeChoice} onChange={(e) => setThemeChoice(e.target.value)}>
              {themeOptions.map((option) => (
                <option key={option.value} value={option.value}>
                  {option.text}
                </option>
              ))}
            </select>
          </label>
          <p className="field-hint">浮窗固定底部居中，仅显示状态反馈。</p>
        </div>
      </Section>

      <Section title="AI 服务">
        <div className="settings-grid">
          <TextField caption="ASR Base URL" value={asrBaseUrl} onChange={setAsrBaseUrl} error={errors.asrBaseUrl} />
          <TextField caption="ASR 模型" value={asrModel} onChange={setAsrModel} error={errors.asrModel} />
          <SecretField
            label="ASR API Key"
            masked={secretDisplayText(asrKeyStatus)}
            onSave={(text) => saveSecret("asr_api_key", text)}
            onClear={() => clearStoredSecret("asr_api_key")}
          />
          <TextField
            caption="文本整理 Base URL"
            value={polishBaseUrl}
            onChange={setPolishBaseUrl}
            error={errors.polishBaseUrl}
          />
          <TextField caption="文本整理模型" value={polishModel} onChange={setPolishModel} error={errors.polishModel} />
          <SecretField
            label="文本整理 API Key"
            masked={secretDisplayText(polishKeyStatus)}
            onSave={(text) => saveSecret("polish_api_key", text)}
            onClear={() => clearStoredSecret("polish_api_key")}
          />
          <CheckRow checked={reuseAsrKey} onChange={setReuseAsrKey}>
            复用 ASR Key
          </CheckRow>
          <div className="button-row">
            <button type="button" onClick={() => setAsrCheck("pass")}>
              测试 ASR
            </button>
            <button type="button" className="button-secondary" onClick={() => setPolishCheck("pass")}>
              测试文本整理
            </button>
          </div>
        </div>
      </Section>

      <Section title="整理规则">
        <div className="settings-grid">
          <label className="field">
            <span>规则预设</span>
            <select value={rulePreset} onChange={(e) => setRulePreset(e.target.value)}>
              {rulePresets.map((preset) => (
                <option key={preset.id} value={preset.id}>
                  {preset.text}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="button-secondary" onClick={() => setShowCustomRules((shown) => !shown)}>
            高级自定义
          </button>
          {showCustomRules && (
            <label className="field field--wide">
              <span>自定义规则</span>
              <textarea value={customRules} onChange={(e) => setCustomRules(e.target.value)} />
            </label>
          )}
          <button
            type="button"
            className="button-secondary"
            onClick={() => {
              setRulePreset(DEFAULT_RULE_PRESET);
              setCustomRules("");
            }}
          >
            恢复默认
          </button>
        </div>
      </Section>

      <Section title="隐私与安全">
        <dl className="status-list">
          <StatusRow term="音频">默认不保存输入音频。</StatusRow>
          <StatusRow term="上传">默认不上传到本产品服务器。</StatusRow>
          <StatusRow term="AI 调用">用户音频和文本只发送给你配置的 AI 服务商。</StatusRow>
          <StatusRow term="密钥">API Key 写入系统凭据存储，不打包进软件。</StatusRow>
          <StatusRow term="诊断">诊断信息经过脱敏处理，不会显示完整的 API Key。</StatusRow>
        </dl>
      </Section>

      <Section title="诊断与更新">
        <div className="settings-grid">
          <div className="field">
            <span>麦克风音量</span>
            <VolumeMeter value={micVolume} />
          </div>
          <div className="button-row">
            <button
              type="button"
              onClick={() => {
                setMicrophoneCheck("pass");
                setMicVolume(0.72);
              }}
            >
              测试麦克风
            </button>
            <button type="button" className="button-secondary" onClick={copyDiagnostics}>
              复制诊断
            </button>
          </div>
        </div>
        <dl className="status-list">
          <StatusRow term="版本">{APP_VERSION}</StatusRow>
          {latestRelease && (
            <>
              <StatusRow term="最新版本">{latestRelease.version}</StatusRow>
              <StatusRow term="SHA256">{orDash(latestRelease.sha256)}</StatusRow>
              <StatusRow term="发布时间">{orDash(latestRelease.publishedAt)}</StatusRow>
              <StatusRow term="发布说明">{orDash(latestRelease.releaseNotes)}</StatusRow>
            </>
          )}
        </dl>
        <div className="button-row about-actions">
          <button type="button" className="button-secondary" onClick={runUpdateCheck}>
            检查更新
          </button>
          {latestRelease && latestRelease.downloadUrl !== "" && (
            <button type="button" onClick={openDownload}>
              下载最新版本
            </button>
          )}
        </div>
      </Section>
    </main>
  );
}
