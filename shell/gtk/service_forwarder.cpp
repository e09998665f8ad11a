/*
 * Carries a page's scheme request to the service over libsoup and hands the answer back as a
 * stream. A ForwardJob travels through the asynchronous steps as their user data: forward builds
 * it, a request body is first gathered in a capped sink, send starts the exchange and onSent
 * answers. Each callback takes the job back into a unique_ptr, so it is freed however that step
 * ends. Failures become JSON bodies through finishWithBody.
 */
#include "service_forwarder.h"

#include "callback_guard.h"
#include "request_body_sink.h"
#include "service_forwarding.h"

namespace kestrane::gtk {

namespace {

// Holds a reference to everything the pending operations use, so that request, message and session
// live until the last callback, even if the forwarder goes first.
struct ForwardJob {
  GObjectPtr<WebKitURISchemeRequest> request;
  GObjectPtr<SoupMessage> message;
  GObjectPtr<SoupSession> session;
  std::string serviceUrl;
};

void failUnreachable(ForwardJob& job, const std::string& reason) {
  g_message("service request failed: %s", reason.c_str());
  finishWithBody(job.request.get(), 502, "application/json",
                 unreachableServiceBody(job.serviceUrl, reason));
}

void answerFromService(ForwardJob* job, GObject* source, GAsyncResult* result) {
  GError* raw = nullptr;
  GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &raw);
  if (!stream) {
    // A null stream comes with an error set, which GErrorPtr frees after its message has been
    // used.
    GErrorPtr error(raw);
    return failUnreachable(*job, error->message);
  }
  GObjectPtr<GInputStream> body(stream);
  SoupMessage* msg = job->message.get();
  SoupMessageHeaders* headers = soup_message_get_response_headers(msg);
  // A length is passed on only when the service declared one: "Content-Length: 120" gives 120,
  // while a chunked answer such as an update stream gives -1, meaning unknown.
  gint64 length = soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH
                      ? soup_message_headers_get_content_length(headers)
                      : -1;
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(body.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), soup_message_get_status(msg),
                                        soup_message_get_reason_phrase(msg));
  // The page gets a fresh header set, with caching forbidden whatever the service said about it.
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(out, "Cache-Control", "no-store");
  if (const char* type = soup_message_headers_get_one(headers, "Content-Type")) {
    webkit_uri_scheme_response_set_content_type(response.get(), type);
    soup_message_headers_replace(out, "Content-Type", type);
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), out);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(job->request.get(), response.get());
}

void onSent(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes over the job released in send; it must outlive both lambdas, since the failure handler
  // answers through it too.
  std::unique_ptr<ForwardJob> job(static_cast<ForwardJob*>(data));
  guardCallback(
      "service forwarding", [&] { answerFromService(job.get(), source, result); },
      [&](const std::string& what) { failUnreachable(*job, what); });
}

void send(std::unique_ptr<ForwardJob> job) {
  // The raw pointers are read before the call because job.release() is one of its arguments, and
  // the order in which arguments are evaluated is not fixed. They stay valid as the released job
  // still holds the references.
  SoupSession* session = job->session.get();
  SoupMessage* msg = job->message.get();
  soup_session_send_async(session, msg, G_PRIORITY_DEFAULT, nullptr, onSent, job.release());
}

// Takes the unique_ptr by reference so that the caller can tell whether the job has been handed
// on: it is empty once send has it, and still set after the early returns below.
void sendWithBody(std::unique_ptr<ForwardJob>& job, GObject* source, GAsyncResult* result) {
  GError* raw = nullptr;
  if (g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &raw) < 0) {
    GErrorPtr error(raw);
    // Past the cap (request_body_sink.h).
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NO_SPACE)) {
      finishWithBody(job->request.get(), 413, "application/json",
                     unreadableRequestBody("larger than 64 MiB"));
      return;
    }
    finishWithBody(job->request.get(), 400, "application/json",
                   unreadableRequestBody(error->message));
    return;
  }
  // Stealing the bytes requires a closed memory stream; the splice closed it through
  // G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET.
  GBytesPtr bytes(g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(source)));
  SoupMessageHeaders* headers = soup_message_get_request_headers(job->message.get());
  const char* type = soup_message_headers_get_content_type(headers, nullptr);
  soup_message_set_request_body_from_bytes(job->message.get(), type, bytes.get());
  send(std::move(job));
}

void onBodyRead(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ForwardJob> job(static_cast<ForwardJob*>(data));
  guardCallback(
      "service forwarding", [&] { sendWithBody(job, source, result); },
      [&](const std::string& what) {
        // An empty job has already moved on to send, so there is nothing left here to answer with.
        if (job) failUnreachable(*job, what);
      });
}

}  // namespace

void finishWithBody(WebKitURISchemeRequest* request, unsigned status, const char* contentType,
                    std::string body) {
  // The stream reads the string's memory without copying it, so the string has to live as long as
  // the stream, which may be read after this function returns.
  auto* heap = new std::string(std::move(body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(
      heap->data(), static_cast<gssize>(heap->size()), [](gpointer) {}));
  // Ties the string's deletion to the stream's finalization; the stream's own destroy notify above
  // does nothing, so the memory is freed once.
  g_object_set_data_full(G_OBJECT(stream.get()), "kestrane-body", heap,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(heap->size())));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), contentType);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", contentType);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A timeout of 0 turns off the socket timeout, which would otherwise cut a quiet update stream;
// unused connections are closed after 60 seconds.
ServiceForwarder::ServiceForwarder(std::string serviceUrl)
    : serviceUrl_(std::move(serviceUrl)),
      // Update streams stay open for long: the connection limits sit well above what a window
      // holds.
      session_(soup_session_new_with_options("max-conns", 256, "max-conns-per-host", 128, "timeout",
                                             0, "idle-timeout", 60, nullptr)) {}

void ServiceForwarder::forward(WebKitURISchemeRequest* request, const std::string& pathAndQuery) {
  auto job = std::make_unique<ForwardJob>();
  // Takes its own reference, as the request is finished long after this call has returned.
  job->request = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  job->session = session_;
  job->serviceUrl = serviceUrl_;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::string url = serviceUrl_ + pathAndQuery;
  SoupMessage* msg = soup_message_new(method ? method : "GET", url.c_str());
  // soup_message_new returns null for an address it cannot parse; the page then gets the 502
  // answer at once.
  if (!msg) return failUnreachable(*job, "invalid service address " + url);
  job->message = GObjectPtr<SoupMessage>(msg);
  // A redirect goes back to the page as it is; the forwarder never follows one to another host.
  soup_message_set_flags(msg, SOUP_MESSAGE_NO_REDIRECT);

  SoupMessageHeaders* out = soup_message_get_request_headers(msg);
  if (SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request)) {
    for (const char* name : kForwardedHeaders)
      if (const char* value = soup_message_headers_get_one(in, name))
        soup_message_headers_replace(out, name, value);
  }

  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // Without a body there is nothing to gather, and the message goes out directly.
  if (!body) return send(std::move(job));
  GObjectPtr<GInputStream> input(body);
  GObjectPtr<GOutputStream> sink(newRequestBodySink());
  GOutputStream* target = sink.get();
  // The pending splice keeps its own references to both streams, so the local pointers may go out
  // of scope. The sink's cap shows up as an error in sendWithBody.
  g_output_stream_splice_async(
      target, input.get(),
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                            G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr, onBodyRead, job.release());
}

}  // namespace kestrane::gtk
