// The compiled-in application configuration: identity, the main window, the content-security
// policy, the asset scope and the plug-in settings. Built once at start-up, read-only afterwards.
#pragma once

#include "base/json/json_types.h"

#include <string>
#include <utility>
#include <vector>

namespace tavro::config {

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "App.html";
  std::string title = "tavro";
  int width = 1440;
  int height = 900;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool focus = true;
  bool visible = true;
  bool transparent = true;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool drag_drop_enabled = false;
  bool zoom_hotkeys_enabled = false;
  bool devtools = false;
};

// One directive of the content-security policy: its name and sources, in order.
using CspDirective = std::pair<std::string, std::vector<std::string>>;

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

struct AppConfig {
  std::string product_name = "tavro";
  std::string version = "0.7.97";
  std::string identifier = "com.tavro.app";
  std::vector<WindowConfig> windows;
  std::vector<CspDirective> csp;
  // Globs the asset protocol serves files from (user-picked paths are added at run time).
  std::vector<std::string> asset_scope;
  UpdaterConfig updater;
  // The remote origins the application talks to, from its settings (the updater endpoint); the
  // page's policy admits no other remote host.
  std::vector<std::string> remote_origins;
  nlohmann::json cli_tree;  // the "cli" plug-in setting

  const WindowConfig& main_window() const { return windows.front(); }
};

AppConfig build_app_config();

// The id of the Discord application that stands for the product, fixed at build time.
std::string discord_application_id();

// "default-src 'self'; script-src ...": directive name, a blank and its sources, joined by "; ".
std::string render_csp(const std::vector<CspDirective>& csp);

// The custom scheme and host that serve the embedded pages in the window.
inline constexpr const char* kAppScheme = "tavro";
inline constexpr const char* kAppOrigin = "tavro://localhost";
// Placeholders in page text that serving replaces with fresh nonces.
inline constexpr const char* kStyleNoncePlaceholder = "__TAVRO_STYLE_NONCE__";
inline constexpr const char* kScriptNoncePlaceholder = "__TAVRO_SCRIPT_NONCE__";

}  // namespace tavro::config
