#include <string>

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include "app/commands.h"
#include "app/terminal.h"
#include "platform/settings/password_hash.h"

namespace arcon::app {

namespace {

// Makes the salted hash that the administrator password setting holds; the password itself is read from
// standard input so that it never shows in the process list or the shell history.
void HashPassword() {
    std::string password;
    if (!ReadSecretLine("administrator password: ", password) || password.empty()) {
        fmt::print(stderr, "arcon admin hash-password: no password on standard input\n");
        ExitWith(kExitFailure);
    }
    fmt::print("{}\n", settings::PasswordHash::Make(password).ToString());
}

}  // namespace

void RegisterAdminCommand(CLI::App& app) {
    CLI::App* admin = app.add_subcommand("admin", "Administrator tools");
    admin->require_subcommand(1);
    CLI::App* hash = admin->add_subcommand(
        "hash-password",
        "Read a password from standard input and print its hash for ARCON_ADMIN_PASSWORD_HASH");
    hash->callback(HashPassword);
}

}  // namespace arcon::app
