#pragma once

#include <string>

// The user that error reports name.
class SentryUser {
  public:
    explicit SentryUser(std::string userName) : userName_(std::move(userName)) {}

    const std::string& userName() const { return userName_; }

  private:
    std::string userName_;
};
