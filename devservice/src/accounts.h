#pragma once
// Accounts, the authorization codes of the sign-in page and the sessions they turn into.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database.h"
#include "service_error.h"

namespace kestrane::devservice {

struct User {
  int64_t id = 0;
  std::string name;
  std::string email;
  std::string picture;
};

struct Session {
  std::string token;  // handed to the client once, stored only as a hash
  User user;
  int64_t expiresIn = 0;  // seconds
};

class Accounts {
 public:
  // A token is accepted for `tokenLifetime` seconds after the sign-in that issued it.
  Accounts(Database& db, int64_t tokenLifetime) : db_(db), tokenLifetime_(tokenLifetime) {}

  std::vector<User> users();
  Result<User> addUser(const std::string& name, const std::string& email, int64_t now);
  std::optional<User> findUser(int64_t id);

  std::string issueCode(int64_t userId, const std::string& redirectUri, int64_t expiresAt);
  // Uses up the code and opens a session; the code stays when the exchange is refused for
  // another redirect address.
  Result<Session> exchangeCode(const std::string& code, const std::string& redirectUri,
                               int64_t now);
  std::string createSession(int64_t userId, int64_t now);
  // The user of a token that has not expired.
  std::optional<User> userForToken(const std::string& token, int64_t now);

 private:
  Database& db_;
  int64_t tokenLifetime_;
};

}  // namespace kestrane::devservice
