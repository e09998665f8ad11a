import "./sidebar.css";
import { useState } from "react";
import { Link } from "react-router";
import { Icon } from "../base/Icon";
import { useAuth } from "../session/AuthProvider";
import { LoginModal } from "../session/LoginModal";

export interface SidebarProps {
  isOpen?: boolean;
  onClose?: () => void;
}

// Placeholder sidebar until the topic navigator lands: header, navigation and the user area.
export function Sidebar({ isOpen = false, onClose }: SidebarProps) {
  const { user, isLoggedIn, logout } = useAuth();
  const [showSignIn, setShowSignIn] = useState(false);
  return (
    <aside className={isOpen ? "sidebar sidebar--open" : "sidebar"} aria-label="Sidebar">
      <div className="sidebar__header">
        <img src="/logo-v5.png" alt="Kestrane Logo" width={40} height={40} />
        <span className="sidebar__name">Kestrane</span>
        <button type="button" className="icon-button sidebar__close" aria-label="Close" onClick={onClose}>
          <Icon name="close" size={20} />
        </button>
      </div>
      <nav className="sidebar__nav thin-scroll">
        <Link className="sidebar__entry" to="/" title="Overview" onClick={onClose}>
          <Icon name="dashboard" size={18} />
          <span>Overview</span>
        </Link>
        <Link className="sidebar__entry" to="/calendar" title="Calendar" onClick={onClose}>
          <Icon name="calendar_month" size={18} />
          <span>Calendar</span>
        </Link>
      </nav>
      <div className="sidebar__user">
        {isLoggedIn && user ? (
          <div className="sidebar__entry">
            <img className="sidebar__avatar" src={user.picture || "/default-avatar.png"} alt="User profile" width={24} height={24} />
            <span className="sidebar__user-name">{user.name}</span>
            <button type="button" className="icon-button" title="Logout" aria-label="Logout" onClick={logout}>
              <Icon name="logout" size={18} />
            </button>
          </div>
        ) : (
          <button type="button" className="sidebar__entry" title="Sign In" onClick={() => setShowSignIn(true)}>
            <Icon name="account_circle" size={18} />
            <span>Sign In</span>
          </button>
        )}
      </div>
      <LoginModal isOpen={showSignIn} onClose={() => setShowSignIn(false)} />
    </aside>
  );
}
