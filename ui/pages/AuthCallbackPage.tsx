import "../session/session.css";
export function AuthCallbackPage() {
  return (
    <div className="callback-page">
      <div className="spinner" role="status" aria-label="Signing in" />
    </div>
  );
}
