#!/usr/bin/env python3
"""Writes story_groups.json: feed titles in known story groups, for measuring how well the client
groups retellings of one story. Each story of the reference service's corpus is told again the
way other sites would tell it: reworded by hand (below), then with a site's name after the title,
a label before it, another case or other punctuation. Stories in PARAPHRASES' empty entries stay
single: a title that must not join another. Run it again after editing the table; the output is
committed beside it."""
import json
import random
from pathlib import Path

HERE = Path(__file__).resolve().parent
CORPUS = HERE.parent.parent / "devservice" / "data" / "corpus.json"

# Other sites' titles for each corpus title, in corpus order.
PARAPHRASES = [
    ["Harbour Reserve Bank keeps deposit rate unchanged at 3.25%", "Harbour Reserve Bank signals patience, leaves deposit rate at 3.25%"],
    ["Flash estimate: eurozone core inflation slows to 2.6%", "Eurozone core inflation cools to 2.6%, flash estimate shows"],
    ["Two-year yields hit five-month low on soft retail sales", "Soft retail sales push two-year yields to a five-month low"],
    ["Valtrex Semiconductor raises guidance as data-centre demand grows", "Data-centre demand lifts Valtrex Semiconductor guidance"],
    ["Are chip stocks pricing in the 2027 cycle? Analysts split", "Analysts divided over chip stocks and the 2027 cycle"],
    ["December record for corporate bond issuance as borrowers front-run cuts", "Corporate bond issuance sets December record ahead of rate cuts"],
    [],
    ["Pension funds move into inflation-linked bonds before wage talks", "Ahead of wage talks, pension funds rotate to inflation-linked bonds"],
    ["Mortgage approvals rise at regional lenders for first time since spring", "Regional lenders see first rise in mortgage approvals since spring"],
    ["Lumenfold's Lumen-3 released with open weights under permissive licence", "Lumen-3 from Lumenfold ships open weights, permissive licence"],
    ["Two reasoning benchmark claims fail to reproduce at independent lab", "Independent lab cannot reproduce two reasoning benchmark claims"],
    ["Qubitra raises 140 million for error-corrected photonic processors", "Photonic start-up Qubitra raises 140 million to build error-corrected processors"],
    ["Inference prices for small models cut by up to 40% at cloud providers", "Cloud providers slash small model inference prices up to 40%"],
    ["61% of teams run a model on their own hardware, Stackwire survey finds", "Stackwire survey finds 61% of teams run models on own hardware"],
    ["Warehouse arm trained mostly in simulation shown by Vireo Robotics", "Vireo Robotics warehouse arm trained mostly in simulation"],
    ["Prompt-injection flaw found in three coding assistants, researchers say", "Three coding assistants hit by prompt-injection flaw, security researchers detail"],
    ["72-qubit chip pushes quantum error rates below the threshold", "Quantum error rates drop below threshold on 72-qubit chip"],
    [],
    ["Final investment decision reached for Skerrow Bank offshore wind farm", "Skerrow Bank offshore wind farm gets final investment decision"],
    ["Grid operator proposes first-ready, first-connected reform of the queue", "Queue reform: grid operator proposes first-ready, first-connected"],
    ["Battery storage prices drop 18% in a year as cell makers add capacity", "Cell makers add capacity; battery storage prices fall 18% in a year"],
    ["Aldmoor turbine maker warns blade supply delays will last into 2027", "Blade supply delays into 2027, warns turbine maker Aldmoor"],
    ["Bids for twice the area on offer in seabed lease round 6", "Seabed lease round 6 draws bids for double the area on offer"],
    ["Pellow Moor grid-scale battery completes first winter peak", "First winter peak completed by grid-scale battery at Pellow Moor"],
    ["Varnsund green hydrogen plant paused after electrolyser faults", "Electrolyser faults pause green hydrogen plant in Varnsund"],
    ["Electric van registrations overtake diesel for first time in a month", "For the first time in a month, electric van registrations pass diesel"],
    ["Sea ice along the Tessin shelf thinning twice as fast, Arctic study finds", "Arctic study: Tessin shelf sea ice thinning twice as fast"],
    ["Second static fire test completed by Corvane-2 rocket", "Corvane-2 rocket finishes second static fire test"],
    ["Record ocean heat content for third year running", "Ocean heat content hits record for the third year in a row"],
    ["Satellite constellation starts daily mapping of methane plumes", "Small satellite constellation begins daily methane plume mapping"],
    ["Cover crops give smaller soil carbon gains than expected, trial shows", "Trial shows soil carbon gains from cover crops smaller than expected"],
    [],
    ["July heatwave made four times more likely, attribution study links", "Attribution study links July heatwave to fourfold higher risk"],
    ["Helix Ascent signs first commercial payload contract", "First commercial payload contract signed by Helix Ascent"],
    ["Limits on real-time biometric surveillance backed by parliament committee", "Parliament committee backs real-time biometric surveillance limits"],
    ["App store payment terms face probe by digital markets regulator", "Digital markets regulator probes app store payment terms"],
    ["Data transfer framework survives first court challenge", "First court challenge to data transfer framework fails"],
    ["General-purpose model makers must publish training summaries, draft guidance says", "Draft guidance: general-purpose model makers to publish training summaries"],
    ["Common age-check app for social networks backed by twelve member states", "Twelve member states support common age-check app for social networks"],
    ["Cyber resilience rules: June opening for reporting portal", "Reporting portal under cyber resilience rules to open in June"],
    ["Tariff truce on electric motors extended by trade ministers", "Trade ministers extend tariff truce on electric motors"],
]

# Other stories told in nearly the same words as a corpus story (a rate cut after a hold, the next
# lease round, another launch of the same rocket): each its own story, with its own retelling.
NEAR_MISSES = [
    ("Harbour Reserve Bank cuts its deposit rate to 3.00%", ["Harbour Reserve Bank lowers deposit rate to 3.00%"]),
    ("Eurozone headline inflation rises to 2.9% in the flash estimate", ["Flash estimate: eurozone headline inflation up to 2.9%"]),
    ("Corvane-2 rocket scrubs its first orbital launch attempt", ["Corvane-2 first orbital launch attempt scrubbed"]),
    ("Seabed lease round 7 opens with a smaller area on offer", []),
    ("Lumenfold delays Lumen-4 release to next year", ["Lumen-4 release pushed to next year by Lumenfold"]),
    ("Grid operator fines two developers over queue reform breaches", []),
    ("Battery storage prices rise 5% as lithium costs climb", ["Lithium costs push battery storage prices up 5%"]),
]

SITES = ["Harbor Ledger", "Reuters", "The Meridian", "Northwind Daily", "Tech Current", "Gridline", "Polar Post", "Civic Wire"]
LABELS = ["Update: ", "Breaking: ", "Analysis: ", ""]


def retellings(title, rng):
    """A site's ways of printing `title`: with its name after, a label before, another case."""
    site = rng.choice(SITES)
    return [
        f"{title} - {site}",
        f"{rng.choice(LABELS)}{title}",
        title.upper() if rng.random() < 0.3 else title.title(),
        title.replace(",", "").replace(":", " —"),
    ]


def main():
    corpus = json.loads(CORPUS.read_text())
    stories = [item["title"] for theme in corpus["themes"] for item in theme["items"]]
    if len(stories) != len(PARAPHRASES):
        raise SystemExit(f"the corpus has {len(stories)} stories and the table {len(PARAPHRASES)}")
    rng = random.Random(7)
    items = []
    told_stories = list(zip(stories, PARAPHRASES)) + [(title, others) for title, others in NEAR_MISSES]
    for story, (title, others) in enumerate(told_stories):
        if not others:
            items.append({"story": story, "title": title})
            continue
        told = [title, *others]
        for text in told:
            items.append({"story": story, "title": text})
        # A few sites print each telling their way; how many differs from story to story.
        for text in told:
            for variant in rng.sample(retellings(text, rng), rng.randint(1, 3)):
                items.append({"story": story, "title": variant})
    rng.shuffle(items)
    out = HERE / "story_groups.json"
    out.write_text(json.dumps({"about": "Feed titles in known story groups (story numbers); made by make_story_groups.py.", "items": items}, ensure_ascii=False, indent=0) + "\n")
    print(f"{out.name}: {len(items)} items in {len(told_stories)} stories")


if __name__ == "__main__":
    main()
