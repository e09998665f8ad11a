import { useEffect, useRef, useState } from "react";
import { Icon } from "../base/Icon";
import { useAuth } from "../session/AuthProvider";
import { LoginModal } from "../session/LoginModal";
import { AppearanceChooser } from "./AppearanceChooser";

/** The signed-in profile with "Logout", or "Sign In" with its dialog. */
export function UserArea({ isCollapsed }: { isCollapsed: boolean }) {
  const { user, isLoggedIn, logout } = useAuth();
  const [showSignIn, setShowSignIn] = useState(false);
  // "Logout" disappears with the sign-in: the keyboard focus moves on to "Sign In".
  const loggedOutHere = useRef(false);
  const signIn = useRef<HTMLButtonElement>(null);
  const signedIn = isLoggedIn && user;
  useEffect(() => {
    if (signedIn || !loggedOutHere.current) return;
    loggedOutHere.current = false;
    signIn.current?.focus();
  }, [signedIn]);
  return (
    <div className="sidebar__user">
      <AppearanceChooser isCollapsed={isCollapsed} />
      {signedIn ? (
        <div className="sidebar__entry sidebar__profile">
          <img className="sidebar__avatar" src={user.picture || "/default-avatar.png"} alt="User profile" width={24} height={24} />
          {!isCollapsed && (
            <>
              <div className="sidebar__user-name">{user.name}</div>
              <button
                type="button"
                className="icon-button sidebar__logout"
                title="Logout"
                aria-label="Logout"
                onClick={() => {
                  loggedOutHere.current = true;
                  logout();
                }}
              >
                <Icon name="logout" size={18} />
              </button>
            </>
          )}
        </div>
      ) : (
        <button ref={signIn} type="button" className="sidebar__entry" title="Sign In" onClick={() => setShowSignIn(true)}>
          <Icon name="account_circle" size={20} />
          {!isCollapsed && <span>Sign In</span>}
        </button>
      )}
      <LoginModal isOpen={showSignIn} onClose={() => setShowSignIn(false)} />
    </div>
  );
}
