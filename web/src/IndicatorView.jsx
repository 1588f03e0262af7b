import { useEffect, useLayoutEffect, useMemo, useState } from "react";
import { isIndicatorVisible, phaseLabel, readPillTheme, waveHeights } from "./indicatorModel.js";
import { subscribeAll } from "./subscriptions.js";

// Marks the document so that its grey page background gives way to a transparent window.
const TRANSPARENT_DOCUMENT = "indicator-document";

function isStatusRecord(payload) {
  return typeof payload === "object" && payload !== null && typeof payload.phase === "string";
}

export default function IndicatorView() {
  const [currentStatus, setCurrentStatus] = useState({ phase: "idle", message: "" });
  const [inputLevel, setInputLevel] = useState(0.2);
  const [pillTheme] = useState(() => readPillTheme(window.localStorage));

  useLayoutEffect(() => {
    const root = document.documentElement;
    root.classList.add(TRANSPARENT_DOCUMENT);
    return () => root.classList.remove(TRANSPARENT_DOCUMENT);
  }, []);

  useEffect(
    () =>
      subscribeAll([
        [
          "indicator-status",
          ({ payload }) => {
            // Anything but a status record would leave no phase to show; keep the last one.
            if (isStatusRecord(payload)) setCurrentStatus(payload);
          },
        ],
        ["voice-input-volume", ({ payload }) => setInputLevel(Number.isFinite(payload) ? payload : 0)],
      ]),
    [],
  );

  const barHeights = useMemo(() => waveHeights(inputLevel), [inputLevel]);

  const { phase, message } = currentStatus;
  if (!isIndicatorVisible(phase)) return null;
  return (
    <main className={`indicator-shell indicator-shell--${pillTheme}`} aria-live="polite">
      <div className={`indicator-pill indicator-pill--${phase}`}>
        {phase === "recording" && (
          <span className="indicator-wave" aria-hidden="true">
            {barHeights.map((height, i) => (
              <i key={i} style={{ height: `${height}px` }} />
            ))}
          </span>
        )}
        <span className="indicator-text">{phaseLabel(phase, message)}</span>
      </div>
    </main>
  );
}
