// The switcher's marked texts and its catalog of places, made only when the page is idle.
import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { catalogNow, catalogSnapshot, publishPlaces } from "../base/searchCatalog";
import { resetSession } from "../base/sessionReset";
import { Marked } from "../frame/SearchPalette";

describe("Marked", () => {
  it("draws a service text as text, its matched words in <mark>, whatever markup or ranges it holds", () => {
    const text = '<img src=x onerror="alert(1)"> Turbine <b>makers</b>';
    const at = (word: string): [number, number] => [text.indexOf(word), text.indexOf(word) + word.length];
    // A range out of order, overlapping or past the end is left out.
    const { container } = render(<Marked value={{ text, marks: [at("Turbine"), at("makers"), [3, 5], [40, 400]] }} />);
    expect(container.textContent).toBe(text);
    expect(container.querySelector("img, b")).toBeNull();
    expect([...container.querySelectorAll("mark")].map((mark) => mark.textContent)).toEqual(["Turbine", "makers"]);
  });
});

describe("the catalog of places", () => {
  it("lists a tree's places when the page is idle or the switcher opens, never in the publishing task", () => {
    const make = vi.fn(() => [{ key: "1", kind: "topic" as const, name: "Rates", path: [], href: "/topic/1" }]);
    publishPlaces(make);
    expect(make).not.toHaveBeenCalled();
    expect(catalogNow().places.map((place) => place.name)).toEqual(["Rates"]);
    expect(make).toHaveBeenCalledTimes(1);

    // A reset drops the places and any still due.
    const late = vi.fn(() => []);
    publishPlaces(late);
    resetSession();
    expect(catalogNow().places).toEqual([]);
    expect(late).not.toHaveBeenCalled();
    expect(catalogSnapshot().places).toEqual([]);
  });
});
