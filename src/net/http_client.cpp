/*
 * Runs HTTPS requests through libcurl and turns each ended transfer into a response head or an
 * exception. A Transfer prepares one easy handle; libcurl then calls its static callbacks, which
 * pass head and body to a sink and record in the Transfer why it stopped. finish() combines those
 * records with libcurl's result code, so it is called once the transfer has ended. perform, fetch
 * and download drive one Transfer on the calling thread, while perform_batch runs several through
 * a multi handle.
 */
#include "net/http_client.h"

#include "platform/temp_file.h"
#include "net/url_text.h"

#include <curl/curl.h>
#include "base/json/json_types.h"
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

namespace tavro::net {

namespace {

// curl_global_init must come before other libcurl calls; HttpClient's constructor runs this, and
// call_once keeps it to one run when clients are built on several threads.
void init_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One transfer: the handle, its settings and the state its callbacks share.
class Transfer {
 public:
  // Keeps references to the request and the sink and gives its own address to libcurl, so both
  // must outlive it and it must not move once built. Nothing is sent until the caller runs the
  // handle.
  Transfer(const HttpSettings& settings, const HttpRequest& request, HttpSink& sink)
      : request_(request), sink_(sink), stall_limit_(settings.limits.stall), last_move_(std::chrono::steady_clock::now()),
        easy_(curl_easy_init()) {
    if (!easy_) throw HttpSendError("cannot create an HTTP transfer", 0, false);
    CURL* c = easy_.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, settings.max_redirects);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    if (settings.ca_bundle) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_bundle->c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.limits.connect.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.limits.stall.count()));
    if (request.total_limit.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.total_limit.count()));
    if (settings.receive_buffer_bytes) curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(settings.receive_buffer_bytes));
    if (settings.send_buffer_bytes)
      curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(settings.send_buffer_bytes));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    // Progress calls are off by default in libcurl; without this line on_progress would not run,
    // and with it the request's cancel check and the stall limit.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_PRIVATE, this);
    switch (request.method) {
      case HttpRequest::Method::Get:
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        break;
      case HttpRequest::Method::Post:
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl does not copy this buffer, so the body must stay unchanged until the transfer
        // ends. The explicit size lets it hold zero bytes, where libcurl would otherwise use
        // strlen.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        break;
      case HttpRequest::Method::Put:
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.upload_size));
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &Transfer::on_read);
        curl_easy_setopt(c, CURLOPT_READDATA, this);
        curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &Transfer::on_seek);
        curl_easy_setopt(c, CURLOPT_SEEKDATA, this);
        // Only the headers asked for: no "Expect: 100-continue" round trip before the body.
        append_header("Expect:");
        break;
    }
    for (const auto& line : request.headers) append_header(line);
    if (headers_) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers_.get());
  }

  CURL* handle() const { return easy_.get(); }

  // The outcome of the ended transfer: its head, or the error it ends with.
  HttpHead finish(CURLcode code) {
    // A sink's exception comes first: on_body then gave libcurl a write error, and that code would
    // hide the real cause.
    if (thrown_) std::rethrow_exception(thrown_);
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_OK) {
      // An empty body never reaches on_body, so the sink first sees the head here; a download
      // opens its file at this point. That call can throw too, hence the second test of thrown_.
      if (!head_given_) give_head();
      if (thrown_) std::rethrow_exception(thrown_);
      return head_;
    }
    // If the sink answers false to a 404, on_body stops the transfer with a write error, and the
    // head is still a normal result.
    if (code == CURLE_WRITE_ERROR && head_given_ && !reading_) return head_;  // a body refused on purpose
    // A 3xx status does not count as a final answer for a failed transfer. A failure with 302 as
    // the last status becomes an HttpSendError; a 200 whose body broke off becomes an
    // HttpBodyError.
    const bool answered = status > 0 && !(status >= 300 && status <= 399);
    std::string cause;
    // A cancel, a stall and a failed read all abort from a callback, so libcurl's code cannot tell
    // them apart. The recorded flags choose the text, and libcurl's own message serves only when
    // none is set.
    if (cancelled_) cause = kHttpCancelledText;
    else if (stalled_) cause = "the transfer stalled: no data moved for " + std::to_string(stall_limit_.count()) + " s";
    else if (too_large_) cause = "answer larger than " + std::to_string(limit_) + " bytes";
    else if (read_errno_) cause = std::string("reading the local file failed: ") + std::strerror(read_errno_) + " (os error " + std::to_string(read_errno_) + ")";
    else cause = client_text(code);
    cause = scrub_url_secrets(std::move(cause), request_.url);
    if (answered) {
      if (!head_given_) read_head();
      throw HttpBodyError(cause, status, cancelled_);
    }
    throw HttpSendError(cause, status, cancelled_);
  }

  // A body over this many bytes ends the transfer (0: no bound); the sink's own check.
  void refuse_over(std::size_t limit) { limit_ = limit; }
  void mark_too_large() { too_large_ = true; }

 private:
  void append_header(const std::string& line) {
    // The append returns the head of the list, the same pointer as before unless the list was
    // empty. Ownership is released before the reset, which would otherwise free the list it is
    // about to hold.
    curl_slist* list = curl_slist_append(headers_.get(), line.c_str());
    if (list) {
      (void)headers_.release();
      headers_.reset(list);
    }
  }

  std::string client_text(CURLcode code) const {
    if (error_buffer_[0]) {
      std::string text(error_buffer_);
      while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
      return text;
    }
    return curl_easy_strerror(code);
  }

  void read_head() {
    CURL* c = easy_.get();
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &head_.status);
    head_.reason = reason_;
    if (char* type = nullptr; curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) head_.content_type = type;
    // libcurl gives -1 for an unknown length, as with a chunked answer; content_length then stays
    // empty, distinct from a known 0.
    curl_off_t length = -1;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      head_.content_length = static_cast<std::uint64_t>(length);
  }

  // head_given_ is set before the sink is called, so on_head runs at most once even if it throws.
  // The exception is stored because it must not unwind through libcurl's C frames; finish() throws
  // it again.
  void give_head() {
    head_given_ = true;
    read_head();
    try {
      reading_ = sink_.on_head(head_);
    } catch (...) {
      thrown_ = std::current_exception();
      reading_ = false;
    }
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      // "HTTP/1.1 404 Not Found": the reason of the latest status line.
      t->reason_.clear();
      // In the example the blanks stand at 8 and 12, so the reason is the text from 13 on without
      // its line end. A line with no second blank leaves it empty.
      const auto first = line.find(' ');
      const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
      if (second != std::string_view::npos) {
        std::string_view reason = line.substr(second + 1);
        while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.remove_suffix(1);
        t->reason_ = std::string(reason);
      }
    }
    return size * count;
  }

  // Returning anything but the received byte count makes libcurl stop with CURLE_WRITE_ERROR. A
  // refused body, a sink's exception and an oversized answer all end this way; finish() tells them
  // apart by reading_, thrown_ and too_large_.
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::size_t n = size * count;
    if (!t->head_given_) t->give_head();
    if (!t->reading_ || t->thrown_) return CURL_WRITEFUNC_ERROR;
    try {
      t->sink_.on_body(std::string_view(data, n));
    } catch (...) {
      t->thrown_ = std::current_exception();
      return CURL_WRITEFUNC_ERROR;
    }
    return t->too_large_ ? CURL_WRITEFUNC_ERROR : n;
  }

  // A return of 0 tells libcurl the file has ended. A read interrupted by a signal is repeated;
  // other failures save errno for finish(), since the abort code carries no cause.
  static std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    for (;;) {
      const ssize_t n = ::read(t->request_.upload_fd, buffer, size * count);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      t->read_errno_ = errno;
      return CURL_READFUNC_ABORT;
    }
  }

  // A redirect that keeps the method sends the body again from its start.
  static int on_seek(void* self, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(self);
    return ::lseek(t->request_.upload_fd, static_cast<off_t>(offset), origin) < 0 ? CURL_SEEKFUNC_CANTSEEK : CURL_SEEKFUNC_OK;
  }

  // Called at least once a second while the transfer runs. The stall limit is kept here, to the
  // second: libcurl's own low-speed check averages over several seconds and fires late.
  static int on_progress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* t = static_cast<Transfer*>(self);
    if (t->request_.cancelled && t->request_.cancelled()) t->cancelled_ = true;
    const auto now = std::chrono::steady_clock::now();
    // Both directions count together. With a limit of 30 s, a sum that stays at 5000 bytes for 30
    // s marks a stall; waiting before the first byte counts too, from the Transfer's construction.
    if (received + sent != t->moved_) {
      t->moved_ = received + sent;
      t->last_move_ = now;
    } else if (t->stall_limit_.count() > 0 && now - t->last_move_ >= t->stall_limit_) {
      t->stalled_ = true;
    }
    return t->cancelled_ || t->stalled_ ? 1 : 0;
  }

  const HttpRequest& request_;
  HttpSink& sink_;
  std::chrono::seconds stall_limit_;
  std::chrono::steady_clock::time_point last_move_;
  curl_off_t moved_ = 0;
  bool stalled_ = false;
  std::unique_ptr<CURL, EasyDeleter> easy_;
  std::unique_ptr<curl_slist, ListDeleter> headers_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  HttpHead head_;
  std::string reason_;
  bool head_given_ = false;
  bool reading_ = true;
  bool cancelled_ = false;
  bool too_large_ = false;
  std::size_t limit_ = 0;
  int read_errno_ = 0;
  std::exception_ptr thrown_;

 public:
  // Set by perform_batch when the batch is cancelled.
  void cancel() { cancelled_ = true; }
};

// The answer kept in memory, up to a bound.
class MemorySink : public HttpSink {
 public:
  MemorySink(std::string& body, std::size_t limit, bool refused_bodies) : body_(body), limit_(limit), refused_bodies_(refused_bodies) {}
  // The Transfer needs the sink when it is built, so the link back is made afterwards. It must be
  // set before the transfer runs, as on_body uses transfer_ untested.
  void attach(Transfer& t) {
    transfer_ = &t;
    t.refuse_over(limit_);
  }
  bool on_head(const HttpHead& head) override { return refused_bodies_ || head.ok(); }
  void on_body(std::string_view data) override {
    // The piece that would cross the limit is dropped whole: with a limit of 10 and 8 bytes held,
    // a piece of 2 fits, while one of 3 leaves the body at 8 and ends the transfer.
    if (body_.size() + data.size() > limit_) {
      transfer_->mark_too_large();
      return;
    }
    body_.append(data);
  }

 private:
  std::string& body_;
  std::size_t limit_;
  bool refused_bodies_;
  Transfer* transfer_ = nullptr;
};

class FileSink : public HttpSink {
 public:
  FileSink(platform::TempFile& file, const std::function<void(std::string_view)>& on_chunk) : file_(file), on_chunk_(on_chunk) {}
  bool on_head(const HttpHead& head) override {
    if (!head.ok()) return false;
    file_.open();
    return true;
  }
  void on_body(std::string_view data) override {
    file_.write(data);
    if (on_chunk_) on_chunk_(data);
  }

 private:
  platform::TempFile& file_;
  const std::function<void(std::string_view)>& on_chunk_;
};

}  // namespace

HttpClient::HttpClient(HttpSettings settings) : settings_(std::move(settings)) { init_library_once(); }

HttpHead HttpClient::perform(const HttpRequest& request, HttpSink& sink) const {
  Transfer t(settings_, request, sink);
  return t.finish(curl_easy_perform(t.handle()));
}

HttpAnswer HttpClient::fetch(const HttpRequest& request, std::size_t limit, bool refused_bodies) const {
  HttpAnswer answer;
  MemorySink sink(answer.body, limit, refused_bodies);
  Transfer t(settings_, request, sink);
  sink.attach(t);
  answer.head = t.finish(curl_easy_perform(t.handle()));
  if (!refused_bodies && !answer.ok()) answer.body.clear();
  return answer;
}

HttpAnswer HttpClient::post_json(const std::string& url, const nlohmann::json& document, std::size_t limit,
                                 std::chrono::seconds total_limit) const {
  HttpRequest request;
  request.url = url;
  request.method = HttpRequest::Method::Post;
  request.headers = {"Content-Type: application/json"};
  request.body = document.dump();
  request.total_limit = total_limit;
  return fetch(request, limit);
}

HttpHead HttpClient::download(const HttpRequest& request, platform::TempFile& file, const std::function<void(std::string_view)>& on_chunk) const {
  FileSink sink(file, on_chunk);
  return perform(request, sink);
}

void HttpClient::perform_batch(const std::function<std::optional<BatchItem>()>& next,
                               const std::function<void(const BatchItem&, std::exception_ptr, const HttpHead&)>& finished,
                               const CancelCheck& cancelled) const {
  // Held by pointer in the deque because the Transfer refers to the item's request, whose address
  // must not change while other entries come and go.
  struct Running {
    BatchItem item;
    std::unique_ptr<Transfer> transfer;
  };
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
  std::deque<std::unique_ptr<Running>> running;
  const std::size_t places = settings_.max_parallel ? settings_.max_parallel : 1;
  bool exhausted = false;

  // The handle must already be out of the multi handle, since the reset frees it. The exception
  // from finish() is passed on as a value, so one failed item does not end the batch.
  auto end = [&](Running& r, CURLcode code) {
    HttpHead head;
    std::exception_ptr error;
    try {
      head = r.transfer->finish(code);
    } catch (...) {
      error = std::current_exception();
    }
    r.transfer.reset();
    finished(r.item, error, head);
  };

  // An item that cannot start is reported at once and takes no place, so the loop asks for
  // another. Once next has given nothing, it is not called again.
  auto fill = [&] {
    while (!exhausted && running.size() < places) {
      std::optional<BatchItem> item = next();
      if (!item) {
        exhausted = true;
        break;
      }
      auto r = std::make_unique<Running>();
      r->item = std::move(*item);
      try {
        r->transfer = std::make_unique<Transfer>(settings_, r->item.request, *r->item.sink);
      } catch (...) {
        finished(r->item, std::current_exception(), HttpHead{});
        continue;
      }
      if (!multi || curl_multi_add_handle(multi.get(), r->transfer->handle()) != CURLM_OK) {
        finished(r->item, std::make_exception_ptr(HttpSendError("cannot start the transfer", 0, false)), HttpHead{});
        continue;
      }
      running.push_back(std::move(r));
    }
  };

  fill();
  while (!running.empty()) {
    if (cancelled && cancelled()) {
      for (auto& r : running) {
        curl_multi_remove_handle(multi.get(), r->transfer->handle());
        // The flag must be set before end(), as finish() takes the text and the cancelled mark
        // from it. An item with a 200 head ends in an HttpBodyError, one still connecting in an
        // HttpSendError.
        r->transfer->cancel();
        end(*r, CURLE_ABORTED_BY_CALLBACK);
      }
      running.clear();
      return;
    }
    int still = 0;
    curl_multi_perform(multi.get(), &still);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      // The message is valid only until its handle is removed, so handle and code are copied out
      // first.
      CURL* easy = msg->easy_handle;
      const CURLcode code = msg->data.result;
      curl_multi_remove_handle(multi.get(), easy);
      for (auto it = running.begin(); it != running.end(); ++it) {
        if ((*it)->transfer->handle() != easy) continue;
        std::unique_ptr<Running> r = std::move(*it);
        running.erase(it);
        end(*r, code);
        break;
      }
    }
    fill();
    // Socket activity ends the wait early; the bound of 100 ms keeps the cancel check at the top
    // of the loop running while nothing moves.
    if (!running.empty()) curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
  }
}

}  // namespace tavro::net
