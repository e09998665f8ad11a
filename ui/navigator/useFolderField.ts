// A new-folder field (the top-level one or a folder's subfolder field) and the one way a folder
// is created from it.
import { useState } from "react";
import { failureText } from "../api/failureText";
import { createTopic } from "../api/operations";
import { nameTooLong } from "../base/nameLimit";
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
  /**
   * Why the name cannot be created: too long (as it is typed), or why the last creation failed,
   * shown under the field until the text or the field changes.
   */
  error: string | null;
  setName: (name: string) => void;
  open: (parent: string) => void;
  submit: () => Promise<void>;
  escape: () => void;
  blur: () => void;
}

export function useFolderField({ keepsText, failure, onCreated }: FolderFieldRules): FolderField {
  const [parent, setParent] = useState<string | null>(null);
  const [name, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const setName = (text: string) => {
    setText(text);
    setError(null);
  };
  const close = () => {
    setParent(null);
    setError(null);
    if (!keepsText) setText("");
  };
  const tooLong = nameTooLong(name);
  return {
    parent,
    name,
    error: tooLong ?? error,
    setName,
    open: (folder: string) => {
      setError(null);
      setParent(folder);
    },
    submit: async () => {
      if (parent === null) return;
      if (name.trim() === "") {
        close();
        return;
      }
      // The service would refuse it; the field already says why.
      if (tooLong !== null) return;
      try {
        const created = await createTopic(parent === ROOT_KEY ? { name, icon: "folder" } : { name, icon: "folder", parent_id: Number(parent) });
        setText("");
        setParent(null);
        onCreated(String(created.id));
      } catch (error) {
        console.error(failure, error);
        setError(`Could not create the folder: ${failureText(error)}`);
      }
    },
    escape: close,
    blur: () => {
      if (name === "") setParent(null);
    },
  };
}
