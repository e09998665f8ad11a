// Accounts, authorization codes and sessions.
#include "migrations.h"
#include "secrets.h"
#include "store.h"

namespace kestrane::devservice {

namespace {

constexpr const char* kDesktopRedirect = "kestrane://auth/callback";

// Expects id, name, email and picture as columns 0 to 3; a query may add more columns after them.
// The queries turn a NULL picture into '' so that it reads as text.
User readUser(Statement& stmt) {
  return User{stmt.integer(0), stmt.text(1), stmt.text(2), stmt.text(3)};
}

}  // namespace

// The picture member is left out when empty, so a reader must expect it to be absent.
Json User::profile() const {
  Json out = {{"id", id}, {"name", name}, {"email", email}};
  if (!picture.empty()) out["picture"] = picture;
  return out;
}

// Migrations run before the constructor returns, so the other methods find the tables in place. No
// lock is taken, as no other thread can have the object yet.
Store::Store(const std::string& path) : db_(path) { applyMigrations(db_); }

std::vector<User> Store::users() {
  std::lock_guard lock(mutex_);
  auto stmt = db_.prepare("SELECT id, name, email, COALESCE(picture, '') FROM users ORDER BY id");
  std::vector<User> out;
  while (stmt.step()) out.push_back(readUser(stmt));
  return out;
}

Result<User> Store::addUser(const std::string& name, const std::string& email, int64_t now) {
  std::lock_guard lock(mutex_);
  // The address check and the insert share one transaction and one lock, so no other call on this
  // store can add the same address in between.
  Transaction tx(db_);
  // NOCASE makes addresses that differ only in ASCII letter case clash, such as "Ann@x" and
  // "ann@x".
  auto taken = db_.prepare("SELECT 1 FROM users WHERE email = ? COLLATE NOCASE");
  taken.bindAll(email);
  if (taken.step()) return refuse(409, "An account with this e-mail address already exists");
  db_.prepare("INSERT INTO users (name, email, created_at) VALUES (?, ?, ?)")
      .bindAll(name, email, now)
      .run();
  // The id must be read before another insert on this connection replaces it; the lock is still
  // held here.
  User user{db_.lastInsertId(), name, email, ""};
  tx.commit();
  return user;
}

std::optional<User> Store::findUser(int64_t id) {
  std::lock_guard lock(mutex_);
  auto stmt = db_.prepare("SELECT id, name, email, COALESCE(picture, '') FROM users WHERE id = ?");
  stmt.bindAll(id);
  if (!stmt.step()) return std::nullopt;
  return readUser(stmt);
}

// Returns the plain code while the table gets only its hash, so the code cannot be read back
// later.
std::string Store::issueCode(int64_t userId, const std::string& redirectUri, int64_t expiresAt) {
  std::string code = randomSecret();
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  // Old codes are cleared on each issue, measured from the new expiry: with expiresAt 10000, rows
  // that expired before 6400 go.
  db_.prepare("DELETE FROM auth_codes WHERE expires_at < ?").bindAll(expiresAt - 3600).run();
  db_.prepare(
         "INSERT INTO auth_codes (code_hash, user_id, redirect_uri, expires_at) "
         "VALUES (?, ?, ?, ?)")
      .bindAll(hashSecret(code), userId, redirectUri, expiresAt)
      .run();
  tx.commit();
  return code;
}

// Looks up the code by its hash, checks expiry and then the redirect address, and finally trades
// the code for a session within one transaction.
Result<Session> Store::exchangeCode(const std::string& code, const std::string& redirectUri,
                                    int64_t now) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  std::string hash = hashSecret(code);
  auto stmt = db_.prepare(
      "SELECT u.id, u.name, u.email, COALESCE(u.picture, ''), c.redirect_uri, c.expires_at "
      "FROM auth_codes c JOIN users u ON u.id = c.user_id WHERE c.code_hash = ?");
  stmt.bindAll(hash);
  if (!stmt.step()) return refuse(401, "Invalid or already used authorization code");
  User user = readUser(stmt);
  std::string issuedFor = stmt.text(4);
  int64_t expiresAt = stmt.integer(5);
  // A code still counts in the second it expires. The deletion is committed before refusing, so a
  // second try gets the "already used" answer instead.
  if (expiresAt < now) {
    db_.prepare("DELETE FROM auth_codes WHERE code_hash = ?").bindAll(hash).run();
    tx.commit();
    return refuse(401, "The authorization code has expired");
  }
  if (redirectUri != issuedFor && redirectUri != kDesktopRedirect)
    return refuse(400, "redirect_uri does not match the authorization request");
  // Removing the code and adding the session are committed together, so a code cannot yield two
  // sessions, nor be lost without one.
  db_.prepare("DELETE FROM auth_codes WHERE code_hash = ?").bindAll(hash).run();
  std::string token = randomSecret();
  db_.prepare("INSERT INTO sessions (token_hash, user_id, created_at) VALUES (?, ?, ?)")
      .bindAll(hashSecret(token), user.id, now)
      .run();
  tx.commit();
  return Session{std::move(token), std::move(user)};
}

// A single INSERT needs no explicit transaction. The token is returned here once; the table holds
// just its hash.
std::string Store::createSession(int64_t userId, int64_t now) {
  std::string token = randomSecret();
  std::lock_guard lock(mutex_);
  db_.prepare("INSERT INTO sessions (token_hash, user_id, created_at) VALUES (?, ?, ?)")
      .bindAll(hashSecret(token), userId, now)
      .run();
  return token;
}

std::optional<User> Store::userForToken(const std::string& token) {
  // Tokens are stored hashed, so the lookup must hash the given one in the same way.
  std::string hash = hashSecret(token);
  std::lock_guard lock(mutex_);
  auto stmt = db_.prepare(
      "SELECT u.id, u.name, u.email, COALESCE(u.picture, '') FROM sessions s "
      "JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?");
  stmt.bindAll(hash);
  if (!stmt.step()) return std::nullopt;
  return readUser(stmt);
}

// A missing key gives nullopt, which differs from a key stored with an empty value.
std::optional<std::string> Store::meta(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto stmt = db_.prepare("SELECT value FROM meta WHERE key = ?");
  stmt.bindAll(key);
  if (!stmt.step()) return std::nullopt;
  return stmt.text(0);
}

// Inserts or overwrites in one statement, so callers need not check first whether the key exists.
void Store::setMeta(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  db_.prepare(
         "INSERT INTO meta (key, value) VALUES (?, ?) "
         "ON CONFLICT (key) DO UPDATE SET value = excluded.value")
      .bindAll(key, value)
      .run();
}

}  // namespace kestrane::devservice
