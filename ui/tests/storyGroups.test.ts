import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { groupStories, titleFeatures } from "../stories/storyGroups";

const fixture = JSON.parse(readFileSync(resolve(__dirname, "../../common/tests/story_groups.json"), "utf8")) as {
  items: Array<{ story: number; title: string }>;
};

/** Pairwise precision and recall of a grouping against the labelled stories. */
function pairScores(stories: readonly number[], groups: readonly number[]) {
  let both = 0;
  let grouped = 0;
  let same = 0;
  for (let a = 0; a < stories.length; a++) {
    for (let b = a + 1; b < stories.length; b++) {
      const isSame = stories[a] === stories[b];
      const isGrouped = groups[a] === groups[b];
      if (isSame) same++;
      if (isGrouped) grouped++;
      if (isSame && isGrouped) both++;
    }
  }
  return { precision: both / grouped, recall: both / same };
}

describe("one story told once", () => {
  it("groups the labelled retellings of the corpus's stories with precision and recall of 0.9 or more", () => {
    expect(fixture.items.length).toBeGreaterThanOrEqual(300);
    const groups = groupStories(fixture.items.map((item) => item.title));
    const { precision, recall } = pairScores(
      fixture.items.map((item) => item.story),
      groups,
    );
    expect(precision).toBeGreaterThanOrEqual(0.9);
    expect(recall).toBeGreaterThanOrEqual(0.9);
  });

  it.each<[string, string[], number[]]>([
    ["a site's name after the title, a label before it, another case", ["Qubitra raises 140 million for photonic processors", "UPDATE: QUBITRA RAISES 140 MILLION FOR PHOTONIC PROCESSORS - Tech Current"], [0, 0]],
    ["the same words around other figures are two stories", ["Harbour Reserve Bank holds its deposit rate at 3.25%", "Harbour Reserve Bank cuts its deposit rate to 3.00%"], [0, 1]],
    ["numbered titles alike are as many stories, even with a title without figures among them", ["Item 5: a headline of ordinary length", "Item update: a headline of ordinary length", "Item 6: a headline of ordinary length", "Item Lumen-7: a headline of ordinary length"], [0, 0, 1, 2]],
    ["titles that share a word or two are not one story", ["Battery storage prices fall 18% in a year", "Grid-scale battery at Pellow Moor completes its first winter peak"], [0, 1]],
    ["a title too short to tell by stays alone", ["Markets", "Markets", "Markets today"], [0, 1, 2]],
    ["accents and non-Latin letters count as words", ["Zürich élargit le réseau de tramways", "Zurich elargit le reseau de tramways — Le Temps"], [0, 0]],
  ])("%s", (_name, titles, expected) => {
    expect(groupStories(titles)).toEqual(expected);
  });

  it("takes figures, stems and drops common words", () => {
    expect(titleFeatures("Two-year yields fall to a five-month low after soft retail sales | Reuters")).toEqual([
      "two",
      "year",
      "yield",
      "fall",
      "five",
      "month",
      "low",
      "soft",
      "retail",
      "sale",
    ]);
    expect(titleFeatures("Inflation eases to 2.6%, rates at 3,25%")).toEqual(["inflation", "ease", "2.6%", "rate", "3,25%"]);
  });
});
