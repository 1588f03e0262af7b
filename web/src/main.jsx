import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./bridge.js";
import AppRoot from "./AppRoot.jsx";
import "./styles.css";

createRoot(document.getElementById("root")).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
