// The identity stand-in as a program, for a local stack:
//
//   identity-standin [--port N] [--config FILE]
//
// With NATS_URL, NATS_USER, NATS_PASSWORD and NATS_CA_FILE set it also
// answers the iam commands on that bus (topology: BUS_CONFIG, else
// config/events.json).
//
// FILE is a JSON object with any of
//   "users": [{"username", "pin", "userId", "email", "name", "role", "permissions": {resource: [actions]}}],
//   "tenants": [{"id", "name", "type", "status", "role", "switchable"}],
//   "activeTenantId": "...",
//   "rolePermissions": {role: {resource: [actions]}}   (what an account of each role may do)
//   "adminPermissions": {resource: [actions]}   (for the administrator made by set-up;
//                                                default: the "superAdmin" role's)
// Without users the service asks for the first administrator to be set up.
// Listens on 127.0.0.1 (port 8081 by default; 0: a free one, named on the
// output) under "/api/auth" until interrupted.
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/identity_standin.h"
#include "support/identity_standin_bus.h"

namespace {

int usage() {
  std::cerr << "usage: identity-standin [--port N] [--config FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Interrupts are taken by sigwait below; the server's threads inherit the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  int port = 8081;
  std::string config_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
      if (port < 0 || port > 65535 || (port == 0 && std::string(argv[i]) != "0")) return usage();
    } else if (arg == "--config" && i + 1 < argc) {
      config_path = argv[++i];
    } else {
      return usage();
    }
  }

  nlohmann::json config = nlohmann::json::object();
  if (!config_path.empty()) {
    std::ifstream in(config_path);
    config = nlohmann::json::parse(in, nullptr, false);
    if (!in || config.is_discarded() || !config.is_object()) {
      std::cerr << "identity-standin: cannot read " << config_path << " as a JSON object\n";
      return 2;
    }
  }

  try {
    brovask::testing::IdentityStandin standin(port);
    const nlohmann::json users = config.value("users", nlohmann::json::array());
    for (const auto& u : users) {
      brovask::testing::StandinUser user;
      user.username = u.value("username", "");
      user.pin = u.value("pin", "");
      user.userId = u.value("userId", user.username);
      user.email = u.value("email", "");
      user.name = u.value("name", user.username);
      user.role = u.value("role", "operator");
      user.permissions = u.value("permissions", nlohmann::json::object());
      standin.add_user(std::move(user));
    }
    standin.set_needs_setup(users.empty());
    const nlohmann::json roles = config.value("rolePermissions", nlohmann::json::object());
    if (!roles.empty()) standin.set_role_permissions(roles);
    standin.set_admin_permissions(
        config.value("adminPermissions", roles.value("superAdmin", nlohmann::json::object())));
    standin.set_tenants(config.value("tenants", nlohmann::json::array()));
    if (config.contains("activeTenantId")) standin.set_active_tenant(config["activeTenantId"].get<std::string>());

    std::unique_ptr<brovask::testing::IdentityBus> bus_side;
    if (const char* url = std::getenv("NATS_URL"); url && *url) {
      auto bus = brovask::standin::BusSettings::from_environment();
      const char* topology = std::getenv("BUS_CONFIG");
      auto started = bus ? brovask::testing::IdentityBus::start(standin, *bus, topology && *topology ? topology : "config/events.json")
                         : std::unexpected(bus.error());
      if (!started) {
        std::cerr << "identity-standin: " << started.error().message << "\n";
        return 1;
      }
      bus_side = std::move(*started);
      std::cout << "identity stand-in answering iam commands on " << url << std::endl;
    }
    std::cout << "identity stand-in listening on " << standin.base_url() << std::endl;
    int signal = 0;
    sigwait(&stop_signals, &signal);
  } catch (const std::exception& e) {
    std::cerr << "identity-standin: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
