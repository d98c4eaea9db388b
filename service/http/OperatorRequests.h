#pragma once

#include <httplib.h>

#include <optional>
#include <string>

#include "ChatStore.h"
#include "FormDecoder.h"

// The operator's requests under the service base path, and the history page
// of the administration pages.
class OperatorRequests {
public:
    // behindProxy: the client's address comes from the proxy's header (ClientAddress).
    OperatorRequests(ChatStore& store, bool behindProxy)
        : m_store(store), m_behindProxy(behindProxy) {}

    void install(httplib::Server& server);

    static constexpr const char* BasePath = "/tellumo/v2";
    static constexpr const char* HistoryPath = "/tellumo/adm/conversas_hist.asp";

private:
    using PageHandler = void (OperatorRequests::*)(const FormValues&, const httplib::Request&,
                                                   httplib::Response&);

    void addPage(httplib::Server& server, const std::string& path, PageHandler handler);
    void addRecord(httplib::Server& server, const std::string& path, PageHandler handler,
                   const std::string& emptyDocument);

    void documentation(const FormValues& in, const httplib::Request& req, httplib::Response& res);
    void login(const FormValues& in, const httplib::Request& req, httplib::Response& res);
    void loginRecord(const FormValues& in, const httplib::Request& req, httplib::Response& res);
    void guestList(const FormValues& in, const httplib::Request& req, httplib::Response& res);
    void guestRecord(const FormValues& in, const httplib::Request& req, httplib::Response& res);
    void conversation(const FormValues& in, const httplib::Request& req, httplib::Response& res);
    void sessionState(const FormValues& in, const httplib::Request& req, httplib::Response& res);
    void putMessage(const FormValues& in, const httplib::Request& req, httplib::Response& res);
    void history(const FormValues& in, const httplib::Request& req, httplib::Response& res);

    // The operator a web view's request acts for: the signed-in operator of its cookie, who
    // must be the one the request names under idKey. Otherwise the reply says why.
    std::optional<std::string> signedInOperator(const FormValues& in, const char* idKey,
                                                const httplib::Request& req,
                                                httplib::Response& res);

    // The sign-in the request carries under these keys, checked and counted.
    PasswordCheck signIn(const FormValues& in, const httplib::Request& req, const char* idKey,
                         const char* passwordKey);
    void replyOutcome(httplib::Response& res, Outcome outcome, const std::string& sessionId,
                      const std::string& doneText);
    void closeRequest(const FormValues& in, const std::string& operatorId,
                      const std::string& talker, httplib::Response& res);

    ChatStore& m_store;
    bool m_behindProxy;
};
