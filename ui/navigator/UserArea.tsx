import { useState } from "react";
import { Icon } from "../base/Icon";
import { useAuth } from "../session/AuthProvider";
import { LoginModal } from "../session/LoginModal";

/** The signed-in profile with "Logout", or "Sign In" with its dialog. */
export function UserArea({ isCollapsed }: { isCollapsed: boolean }) {
  const { user, isLoggedIn, logout } = useAuth();
  const [showSignIn, setShowSignIn] = useState(false);
  return (
    <div className="sidebar__user">
      {isLoggedIn && user ? (
        <div className="sidebar__entry sidebar__profile">
          <img className="sidebar__avatar" src={user.picture || "/default-avatar.png"} alt="User profile" width={24} height={24} />
          {!isCollapsed && (
            <>
              <div className="sidebar__user-name">{user.name}</div>
              <button type="button" className="icon-button sidebar__logout" title="Logout" aria-label="Logout" onClick={logout}>
                <Icon name="logout" size={18} />
              </button>
            </>
          )}
        </div>
      ) : (
        <button type="button" className="sidebar__entry" title="Sign In" onClick={() => setShowSignIn(true)}>
          <Icon name="account_circle" size={20} />
          {!isCollapsed && <span>Sign In</span>}
        </button>
      )}
      <LoginModal isOpen={showSignIn} onClose={() => setShowSignIn(false)} />
    </div>
  );
}
