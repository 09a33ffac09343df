// The loopback test transport: the same pages, policy, admission and dispatcher as the window,
// reached over HTTP and a WebSocket on 127.0.0.1, so that a browser or any local tool can drive
// the back end. Every request needs the per-run token (query "token" or the session cookie set
// when a page is opened with it, see request_admission.h); browser requests must come from this
// server's own origin.
//
//   GET  /App.html?token=T        pages and assets of the embedded table, with the completed policy
//   GET  /__shell/shim.js         the page-side shell script for this transport
//   GET  /__asset/<encoded path>  a local file inside the asset scope (Range supported)
//   WS   /__ipc                   {"id":1,"cmd":"name","payload":{...}} -> {"id":1,"ok":true,"value":...}
//                                 or {"id":1,"ok":false,"error":...}; events {"event":"name","payload":...}
//   POST /__test/dialogs          JSON array of answers for the next dialogs (path text, null, true/false)
//   GET  /__test/state            what the virtual window, the dialogs and the opener were asked
#pragma once

#include "config/embedded_assets.h"
#include "shell/http/test_services.h"
#include "shell/shell_core.h"

#include <boost/asio/io_context.hpp>

#include <memory>
#include <string>

namespace tavro::http {

struct HttpShellServices {
  RecordingWindows windows;
  ScriptedDialogs dialogs;
  RecordingOpener opener;
};

class HttpTestShell {
 public:
  // `io` is run by one thread: the page connections' handlers rely on it instead of a strand.
  HttpTestShell(boost::asio::io_context& io, shell::ShellCore& core, const config::EmbeddedAssetTable& assets,
                HttpShellServices& services, unsigned short port, std::string token);
  ~HttpTestShell();

  // Binds 127.0.0.1 and starts accepting. Throws when the port cannot be bound.
  void start();
  void stop();
  unsigned short port() const;
  const std::string& token() const;
  // "TAVRO_SHELL_READY http://127.0.0.1:PORT/App.html?token=TOKEN"
  std::string ready_line() const;
  // Sends an event to every connected page, in emission order.
  void broadcast_event(const std::string& name, const nlohmann::ordered_json& payload);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tavro::http
