import { describe, expect, test } from "vitest";
import { selectsIndicator } from "./AppRoot.jsx";

describe("AppRoot view choice", () => {
  test.each([
    ["?window=indicator", true],
    ["?window=indicator&window=settings", true],
    ["?window=settings&window=indicator", false],
    ["?window=Indicator", false],
    ["?window=", false],
    ["?window=settings", false],
    ["", false],
    ["?x=1&window=indic%61tor", true],
  ])("%s -> indicator %s", (search, expected) => {
    expect(selectsIndicator(search)).toBe(expected);
  });
});
