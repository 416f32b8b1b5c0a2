#pragma once

// The environment variables a unit test changes, kept as they were when it began and put back, set
// or unset, when it ends, so that the tests after it see the environment the runner was given.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class saved_environment {
public:
    explicit saved_environment(const std::vector<const char*>& names)
    {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    saved_environment(const saved_environment&) = delete;
    saved_environment& operator=(const saved_environment&) = delete;
    ~saved_environment()
    {
        for (const auto& [name, value] : saved_) {
            put(name, value ? value->c_str() : nullptr);
        }
    }

    // Unsets every variable kept.
    void unset_all() const
    {
        for (const auto& saved : saved_) {
            unsetenv(saved.first);
        }
    }

    // Sets `name` to `value`, or unsets it where `value` is null.
    static void put(const char* name, const char* value)
    {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};
