import "./session.css";
import { useRef } from "react";
import { createPortal } from "react-dom";
import { useModal } from "../base/useModal";
import { Icon } from "../base/Icon";
import { GoogleMark } from "./GoogleMark";
import { startSignIn } from "./signIn";

interface LoginModalProps {
  isOpen: boolean;
  onClose: () => void;
}

/** The sign-in dialog, modal: it closes by its close button, Escape or a click on its backdrop. */
export function LoginModal({ isOpen, onClose }: LoginModalProps) {
  const dialog = useRef<HTMLDivElement>(null);
  useModal(dialog, isOpen, onClose);
  if (!isOpen) return null;
  // Drawn on the body, so that no transformed ancestor (the sliding sidebar) confines it.
  return createPortal(
    <div
      className="modal-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={dialog}
        className="login-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="login-title"
        tabIndex={-1}
      >
        <button type="button" className="icon-button login-dialog__close" aria-label="Close" onClick={onClose}>
          <Icon name="close" size={20} />
        </button>
        <h2 id="login-title" className="login-dialog__title">
          Log in or sign up
        </h2>
        <p className="login-dialog__text">
          Log in to track topic updates, personalize your topics, and get smart summaries.
        </p>
        <button type="button" className="login-dialog__google" onClick={startSignIn}>
          <GoogleMark />
          <span>Continue with Google</span>
        </button>
      </div>
    </div>,
    document.body,
  );
}
