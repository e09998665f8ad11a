// A new-folder field (the top-level one or a folder's subfolder field) and the one way a folder
// is created from it.
import { useState } from "react";
import { createTopic } from "../api/operations";
import { ROOT_KEY } from "./libraryItems";

export interface FolderFieldRules {
  /** Whether Escape and Enter on blank text keep the text for the next opening. */
  keepsText: boolean;
  /** The error-log text of a failed creation. */
  failure: string;
  /** Called with the new folder's key once it is created. */
  onCreated: (key: string) => void;
}

export interface FolderField {
  /** The folder the field creates in ("root" for the top level), or null while it is closed. */
  parent: string | null;
  name: string;
  setName: (name: string) => void;
  open: (parent: string) => void;
  submit: () => Promise<void>;
  escape: () => void;
  blur: () => void;
}

export function useFolderField({ keepsText, failure, onCreated }: FolderFieldRules): FolderField {
  const [parent, setParent] = useState<string | null>(null);
  const [name, setName] = useState("");
  const close = () => {
    setParent(null);
    if (!keepsText) setName("");
  };
  return {
    parent,
    name,
    setName,
    open: setParent,
    submit: async () => {
      if (parent === null) return;
      if (name.trim() === "") {
        close();
        return;
      }
      try {
        const created = await createTopic(parent === ROOT_KEY ? { name, icon: "folder" } : { name, icon: "folder", parent_id: Number(parent) });
        setName("");
        setParent(null);
        onCreated(String(created.id));
      } catch (error) {
        console.error(failure, error);
      }
    },
    escape: close,
    blur: () => {
      if (name === "") setParent(null);
    },
  };
}
