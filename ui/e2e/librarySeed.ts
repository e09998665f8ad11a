// A Library of many items for one account, written straight into the reference service's
// database file (python3's sqlite3): creating them through the API would take minutes and start
// an agent run for every topic.
import { spawnSync } from "node:child_process";

const SCRIPT = `
import sqlite3, sys, time
db, user, folders, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
con = sqlite3.connect(db, timeout=30)
now = int(time.time())
with con:
    for f in range(folders):
        cur = con.execute("INSERT INTO topics (user_id, parent_id, position, name, icon, created_at) VALUES (?, NULL, ?, ?, 'folder', ?)", (user, f, "Folder %02d" % f, now))
        folder = cur.lastrowid
        con.executemany("INSERT INTO topics (user_id, parent_id, position, name, icon, created_at) VALUES (?, ?, ?, ?, 'article', ?)",
                        [(user, folder, t, "Topic %02d.%04d" % (f, t), now) for t in range(per)])
con.close()
`;

/** Adds `folders` top-level folders named "Folder 00".. with `perFolder` topics "Topic 00.0000".. each. */
export function seedLibrary(dbPath: string, userId: number, folders: number, perFolder: number): void {
  const result = spawnSync("python3", ["-c", SCRIPT, dbPath, String(userId), String(folders), String(perFolder)], { encoding: "utf8" });
  if (result.status !== 0) throw new Error(`seeding the Library failed: ${result.stderr || result.error}`);
}
