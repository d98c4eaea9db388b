#pragma once

#include <httplib.h>

#include "ChatStore.h"

// The pages of the people who run the service: /tellumo/saude for nginx, systemd and monitors,
// /tellumo/metricas for a Prometheus scraper on this machine (the shipped nginx site does not
// pass it on). Neither shows anything about a visitor or an operator.
class OperationsPages {
public:
    explicit OperationsPages(ChatStore& store) : m_store(store) {}

    void install(httplib::Server& server);

private:
    static void countRequest(const httplib::Request& req, const httplib::Response& res);
    void health(const httplib::Request& req, httplib::Response& res);
    void metrics(httplib::Response& res);

    ChatStore& m_store;
};
