/*
 * Keeps users, sign-in codes and sessions in the database. Each method opens its own scope: read()
 * for lookups, change() for writes, which end in commit(). A sign-in passes from issueCode through
 * exchangeCode to a token that userForToken accepts until it expires. Codes and tokens are stored
 * and looked up by hash, so the plain values exist only in what the issuing calls return.
 */
#include "accounts.h"

#include "secrets.h"

namespace kestrane::devservice {

namespace {

constexpr const char* kDesktopRedirect = "kestrane://auth/callback";

// Relies on the column order id, name, email, picture; exchangeCode puts its own columns after
// these.
User readUser(Statement& stmt) {
  return User{stmt.integer(0), stmt.text(1), stmt.text(2), stmt.text(3)};
}

// Writes in the caller's scope and does not commit, so exchangeCode can make the new session and
// the removal of the code one change. Every caller must commit afterwards.
std::string openSession(Scope& scope, int64_t userId, int64_t now) {
  std::string token = randomSecret();
  scope.prepare("INSERT INTO sessions (token_hash, user_id, created_at) VALUES (?, ?, ?)")
      .bindAll(hashSecret(token), userId, now)
      .run();
  return token;
}

}  // namespace

std::vector<User> Accounts::users() {
  auto scope = db_.read();
  auto stmt = scope.prepare("SELECT id, name, email, COALESCE(picture, '') FROM users ORDER BY id");
  std::vector<User> out;
  while (stmt.step()) out.push_back(readUser(stmt));
  return out;
}

Result<User> Accounts::addUser(const std::string& name, const std::string& email, int64_t now) {
  auto scope = db_.change();
  auto taken = scope.prepare("SELECT 1 FROM users WHERE email = ? COLLATE NOCASE");
  taken.bindAll(email);
  // Returns without a commit; nothing has been written at this point.
  if (taken.step()) return refuse(409, "An account with this e-mail address already exists");
  scope.prepare("INSERT INTO users (name, email, created_at) VALUES (?, ?, ?)")
      .bindAll(name, email, now)
      .run();
  User user{scope.lastInsertId(), name, email, ""};
  scope.commit();
  return user;
}

std::optional<User> Accounts::findUser(int64_t id) {
  auto scope = db_.read();
  auto stmt =
      scope.prepare("SELECT id, name, email, COALESCE(picture, '') FROM users WHERE id = ?");
  stmt.bindAll(id);
  if (!stmt.step()) return std::nullopt;
  return readUser(stmt);
}

std::string Accounts::issueCode(int64_t userId, const std::string& redirectUri, int64_t expiresAt) {
  std::string code = randomSecret();
  auto scope = db_.change();
  // The limit is one hour before the new code's expiry, not before the current time: an expiresAt
  // of 10000 clears rows below 6400.
  scope.prepare("DELETE FROM auth_codes WHERE expires_at < ?").bindAll(expiresAt - 3600).run();
  scope
      .prepare(
          "INSERT INTO auth_codes (code_hash, user_id, redirect_uri, expires_at) "
          "VALUES (?, ?, ?, ?)")
      .bindAll(hashSecret(code), userId, redirectUri, expiresAt)
      .run();
  scope.commit();
  return code;
}

Result<Session> Accounts::exchangeCode(const std::string& code, const std::string& redirectUri,
                                       int64_t now) {
  auto scope = db_.change();
  std::string hash = hashSecret(code);
  auto stmt = scope.prepare(
      "SELECT u.id, u.name, u.email, COALESCE(u.picture, ''), c.redirect_uri, c.expires_at "
      "FROM auth_codes c JOIN users u ON u.id = c.user_id WHERE c.code_hash = ?");
  stmt.bindAll(hash);
  if (!stmt.step()) return refuse(401, "Invalid or already used authorization code");
  User user = readUser(stmt);
  std::string issuedFor = stmt.text(4);
  int64_t expiresAt = stmt.integer(5);
  // Expiry is checked before the redirect address, so an expired code is removed whichever address
  // comes with it. Without the commit the removal would not be kept.
  if (expiresAt < now) {
    scope.prepare("DELETE FROM auth_codes WHERE code_hash = ?").bindAll(hash).run();
    scope.commit();
    return refuse(401, "The authorization code has expired");
  }
  if (redirectUri != issuedFor && redirectUri != kDesktopRedirect)
    return refuse(400, "redirect_uri does not match the authorization request");
  scope.prepare("DELETE FROM auth_codes WHERE code_hash = ?").bindAll(hash).run();
  // Uses the same limit as userForToken, so only sessions that it already rejects are removed.
  scope.prepare("DELETE FROM sessions WHERE created_at <= ?").bindAll(now - tokenLifetime_).run();
  // Must come before the return below, which moves `user` away.
  std::string token = openSession(scope, user.id, now);
  scope.commit();
  return Session{std::move(token), std::move(user), tokenLifetime_};
}

std::string Accounts::createSession(int64_t userId, int64_t now) {
  auto scope = db_.change();
  std::string token = openSession(scope, userId, now);
  scope.commit();
  return token;
}

std::optional<User> Accounts::userForToken(const std::string& token, int64_t now) {
  std::string hash = hashSecret(token);
  auto scope = db_.read();
  auto stmt = scope.prepare(
      "SELECT u.id, u.name, u.email, COALESCE(u.picture, '') FROM sessions s "
      "JOIN users u ON u.id = s.user_id WHERE s.token_hash = ? AND s.created_at > ?");
  // With a lifetime of 3600 and now at 10000, a session created at 6401 is accepted and one
  // created at 6400 is not.
  stmt.bindAll(hash, now - tokenLifetime_);
  if (!stmt.step()) return std::nullopt;
  return readUser(stmt);
}

}  // namespace kestrane::devservice
