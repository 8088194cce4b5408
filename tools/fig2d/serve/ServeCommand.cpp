// "fig2d serve DOC [--model MODEL] [--port N] [--listen ADDRESS]": the figure editor in the
// browser. The HTTP threads check each request (Host, Origin, token, body) and hand it to the
// kernel's thread, which owns the document and runs one request at a time.
#include "tools/fig2d/Commands.h"
#include "tools/fig2d/serve/EditorSession.h"
#include "tools/fig2d/serve/PageAssets.h"

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <future>
#include <ostream>
#include <random>
#include <set>
#include <thread>

namespace fig2d::serve {
namespace {

using nlohmann::json;

constexpr const char* kUsage = "usage: fig2d serve DOC [--model MODEL] [--port N] [--listen ADDRESS]\n";
constexpr int kDefaultPort = 8765;
// A request body holds a few ids, a colour or a file name; the largest, a selection of every
// line of a big figure, stays far below this.
constexpr std::size_t kMaxBody = 1 << 20;
constexpr int kMaxJsonDepth = 8;
constexpr const char* kTokenHeader = "X-Fig2d-Token";

std::atomic<bool> s_stop{false};

extern "C" void OnStopSignal(int) { s_stop = true; }

// 128 random bits as hex: the proof that a request comes from the page the server printed.
std::string NewToken()
{
    std::random_device device;
    std::string token;
    static const char* digits = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        const unsigned word = device();
        for (int k = 0; k < 4; ++k) {
            token += digits[(word >> (8 * k + 4)) & 15];
            token += digits[(word >> (8 * k)) & 15];
        }
    }
    return token;
}

// Equal strings, compared in a time that does not tell how much of them matched.
bool SameSecret(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Nested more deeply than any request of the page: refused before it is parsed.
bool TooDeep(const std::string& body)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : body) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// The requests handed to the kernel's thread, run there in order.
class KernelQueue {
public:
    // Runs the work on the kernel's thread and answers its reply; 503 once the server stops.
    Reply Run(std::function<Reply()> work)
    {
        std::packaged_task<Reply()> task(std::move(work));
        std::future<Reply> reply = task.get_future();
        {
            std::lock_guard lock(m_mutex);
            if (m_closed)
                return Refusal(503, "the editor is stopping");
            m_tasks.push_back(std::move(task));
        }
        m_ready.notify_one();
        try {
            return reply.get();
        } catch (const std::future_error&) {
            return Refusal(503, "the editor is stopping");
        }
    }
    // On the kernel's thread: runs what has come, waiting at most the timeout for something.
    void RunFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait_for(lock, timeout, [this] { return !m_tasks.empty(); });
        while (!m_tasks.empty()) {
            std::packaged_task<Reply()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }
    // Refuses what is still waiting (its caller hears 503) and anything that comes after.
    void Close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_tasks.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::packaged_task<Reply()>> m_tasks;
    bool m_closed = false;
};

void Send(httplib::Response& res, const Reply& reply)
{
    res.status = reply.status;
    res.set_content(reply.body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void Refuse(httplib::Response& res, int status, const std::string& message) { Send(res, Refusal(status, message)); }

struct ServeOptions {
    std::string document, model, listen = "127.0.0.1";
    int port = kDefaultPort;
    bool listenGiven = false;
};

bool ParseOptions(const Arguments& args, ServeOptions& options, std::ostream& err)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--model" && i + 1 < args.size()) {
            options.model = args[++i];
        } else if (arg == "--port" && i + 1 < args.size()) {
            const std::string& text = args[++i];
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), options.port);
            if (ec != std::errc() || end != text.data() + text.size() || options.port < 0 || options.port > 65535) {
                err << "fig2d: --port takes a port number from 0 (any free port) to 65535, not \"" << text << "\"\n";
                return false;
            }
        } else if (arg == "--listen" && i + 1 < args.size() && !args[i + 1].empty()) {
            options.listen = args[++i];
            options.listenGiven = true;
        } else if (options.document.empty() && !arg.empty() && arg[0] != '-') {
            options.document = arg;
        } else {
            err << "fig2d: unexpected argument \"" << arg << "\"\n" << kUsage;
            return false;
        }
    }
    if (options.document.empty()) {
        err << kUsage;
        return false;
    }
    return true;
}

// An address as a URL names it: an IPv6 address in brackets.
std::string UrlHost(const std::string& address)
{
    if (address.find(':') == std::string::npos)
        return address;
    std::string bracketed(1, '[');
    bracketed.append(address).push_back(']');
    return bracketed;
}

// The addresses a page of this server is reached by, as the Host header names them.
std::set<std::string> AllowedHosts(const ServeOptions& options, int port)
{
    std::string suffix(1, ':');
    suffix += std::to_string(port);
    std::set<std::string> hosts;
    for (const char* loopback : {"127.0.0.1", "localhost", "[::1]"})
        hosts.insert(std::string(loopback).append(suffix));
    if (options.listenGiven && options.listen != "0.0.0.0" && options.listen != "::")
        hosts.insert(UrlHost(options.listen).append(suffix));
    return hosts;
}

int Serve(const Arguments& args, std::ostream& out, std::ostream& err)
{
    ServeOptions options;
    if (!ParseOptions(args, options, err))
        return kExitUsage;
    zelk::ScopedKernel kernel;
    EditorSession session(options.document, options.model, kernel);
    if (!session.Open(err))
        return kExitFailure;

    httplib::Server server;
    KernelQueue queue;
    RegenerationProgress progress;
    const std::string token = NewToken();
    server.set_payload_max_length(kMaxBody);
    // An edit's answer goes out at once, not after the browser's delayed acknowledgement (set
    // before the socket is made, which the connections take it from).
    server.set_tcp_nodelay(true);
    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port(options.listen);
        if (port < 0) {
            err << "fig2d: cannot listen on " << options.listen << '\n';
            return kExitFailure;
        }
    } else if (!server.bind_to_port(options.listen, port)) {
        err << "fig2d: cannot listen on " << options.listen << " port " << port
            << " (in use? --port 0 takes any free port)\n";
        return kExitFailure;
    }
    const std::set<std::string> hosts = AllowedHosts(options, port);
    std::set<std::string> origins;
    for (const std::string& host : hosts)
        origins.insert("http://" + host);
    // With --listen 0.0.0.0 any address of the machine reaches the server: the Host then is
    // whatever the browser was given, and the token alone guards the document.
    const bool anyHost = options.listenGiven && (options.listen == "0.0.0.0" || options.listen == "::");

    server.set_read_timeout(10, 0);
    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Referrer-Policy", "no-referrer");
        const std::string host = req.get_header_value("Host");
        if (!anyHost && !hosts.count(host)) {
            Refuse(res, 403, "this editor answers only at its own address, not Host \"" + host.substr(0, 80) + "\"");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            if (!anyHost ? !origins.count(origin) : origin != "http://" + host) {
                Refuse(res, 403, "requests from another site (Origin \"" + origin.substr(0, 80) + "\") are refused");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        // A body of unstated length could grow without the bound a Content-Length is held to.
        if (req.has_header("Transfer-Encoding")) {
            Refuse(res, 411, "a request body needs its Content-Length");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.path.rfind("/api/", 0) == 0 && !SameSecret(req.get_header_value(kTokenHeader), token)) {
            Refuse(res, 403, "missing or wrong token: open the address fig2d serve printed");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty())
            return;
        const char* what = res.status == 404   ? "no such page"
                           : res.status == 413 ? "the request body is too large"
                                               : "the request was refused";
        Refuse(res, res.status, what);
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Refuse(res, 500, "the request failed inside the editor");
    });

    for (const PageAsset& asset : PageAssets()) {
        server.Get(asset.path, [&asset](const httplib::Request&, httplib::Response& res) {
            // The picture carries its own <style> block; scripts come from this server only.
            res.set_header("Content-Security-Policy",
                           "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                           "script-src 'self'; "
                           "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
            res.set_content(asset.content.data(), asset.content.size(), asset.type);
        });
    }

    // A JSON request: checked, parsed and run on the kernel's thread.
    using Work = std::function<Reply(const json&)>;
    auto post = [&](const char* path, bool refusedWhileRegenerating, Work work) {
        server.Post(path, [&queue, &progress, refusedWhileRegenerating, work](const httplib::Request& req,
                                                                             httplib::Response& res) {
            if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
                Refuse(res, 415, "requests carry JSON (Content-Type: application/json)");
                return;
            }
            if (TooDeep(req.body)) {
                Refuse(res, 400, "the request is nested too deeply");
                return;
            }
            json body = json::parse(req.body, nullptr, false);
            if (body.is_discarded() || !body.is_object()) {
                Refuse(res, 400, "the request body is not a JSON object");
                return;
            }
            if (refusedWhileRegenerating && progress.IsRunning()) {
                Refuse(res, 409, "a regeneration is running: wait for it to finish");
                return;
            }
            Send(res, queue.Run([&] { return work(body); }));
        });
    };
    server.Get("/api/state", [&](const httplib::Request& req, httplib::Response& res) {
        std::uint64_t since = 0;
        const std::string text = req.get_param_value("since");
        std::from_chars(text.data(), text.data() + text.size(), since);
        Send(res, queue.Run([&] { return session.State(since); }));
    });
    server.Get("/api/progress", [&](const httplib::Request&, httplib::Response& res) {
        Reply reply;
        reply.body = progress.Describe();
        Send(res, reply);
    });
    post("/api/edit", true, [&](const json& body) { return session.Edit(body); });
    post("/api/pick", false, [&](const json& body) { return session.Pick(body); });
    post("/api/save", true, [&](const json& body) { return session.Save(body); });
    post("/api/saveas", true, [&](const json& body) { return session.SaveAs(body); });
    post("/api/regenerate", true, [&](const json& body) {
        progress.Start();
        Reply reply = session.Regenerate(body, progress);
        progress.Finish();
        return reply;
    });

    std::thread listener([&server] { server.listen_after_bind(); });
    if (options.listenGiven && options.listen != "127.0.0.1" && options.listen != "::1" && options.listen != "localhost")
        err << "fig2d: warning: listening on " << options.listen
            << ": other machines may reach the editor; anyone with its address and token can change "
            << options.document << '\n';
    const std::string address = options.listenGiven && !anyHost ? UrlHost(options.listen) : std::string("127.0.0.1");
    out << "fig2d serve: editing " << options.document << " at http://" << address << ':' << port
        << "/?token=" << token << "\n(Ctrl+C stops; it saves nothing)" << std::endl;

    s_stop = false;
    auto previousInt = std::signal(SIGINT, OnStopSignal);
    auto previousTerm = std::signal(SIGTERM, OnStopSignal);
    while (!s_stop)
        queue.RunFor(std::chrono::milliseconds(100));
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    queue.Close();
    server.stop();
    listener.join();
    out << "fig2d serve: stopped" << (session.IsDirty() ? "; the unsaved changes were not written" : "") << '\n';
    return kExitOk;
}

const Registration s_serve_commands{
    {"serve", "", "DOC [--model MODEL] [--port N] [--listen ADDRESS]",
     "edit a figure document in the browser: parts picked by clicking, undoable edits, save, regenerate", 1, 7, &Serve},
};

} // namespace
} // namespace fig2d::serve
