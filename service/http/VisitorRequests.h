#pragma once

#include <httplib.h>

#include "ChatStore.h"
#include "FormDecoder.h"

// The visitor's side: the chat page at "/" and the small JSON interface its
// script (and the end-to-end tests) use. See service/README.md.
class VisitorRequests {
public:
    // behindProxy: the client's address comes from the proxy's header (ClientAddress).
    VisitorRequests(ChatStore& store, bool behindProxy)
        : m_store(store), m_behindProxy(behindProxy) {}

    void install(httplib::Server& server);

private:
    using Handler = void (VisitorRequests::*)(const FormValues&, const httplib::Request&,
                                              httplib::Response&);
    void addGet(httplib::Server& server, const char* path, Handler handler);
    void addPost(httplib::Server& server, const char* path, Handler handler);
    void handle(Handler handler, const httplib::Request& req, const std::string& body,
                httplib::Response& res);

    void enter(const FormValues& in, const httplib::Request& req, httplib::Response& res);
    void post(const FormValues& in, const httplib::Request& req, httplib::Response& res);
    void read(const FormValues& in, const httplib::Request& req, httplib::Response& res);
    void leave(const FormValues& in, const httplib::Request& req, httplib::Response& res);

    ChatStore& m_store;
    bool m_behindProxy;
};
