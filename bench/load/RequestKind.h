/*
 * Names each request the load generator issues, so latency can be booked per kind. It also lists
 * the kinds for iteration and gives each a printable label.
 */
#pragma once

#include <array>
#include <string_view>

// Every kind of request the load sends, for the latency book.
enum class RequestKind {
    SignIn,
    GuestRecord,
    GuestList,
    Conversation,
    SessionState,
    // Answer, OperatorMessage and Close all post to h_putmsg; only the DIRETIVA field (ATENDER,
    // none, FECHAR) tells them apart, so they are kept as separate kinds.
    Answer,
    OperatorMessage,
    Close,
    Enter,
    VisitorMessage,
    VisitorPoll,
    Leave,
    LateMessage,  // after leaving: refused
};

// This must hold each enumerator once. Its size is written by hand, so a new kind has to be added
// both to the enum and here, or iteration over this list will skip it.
inline constexpr std::array<RequestKind, 13> AllRequestKinds = {
    RequestKind::SignIn,          RequestKind::GuestRecord,  RequestKind::GuestList,
    RequestKind::Conversation,    RequestKind::SessionState, RequestKind::Answer,
    RequestKind::OperatorMessage, RequestKind::Close,        RequestKind::Enter,
    RequestKind::VisitorMessage,  RequestKind::VisitorPoll,  RequestKind::Leave,
    RequestKind::LateMessage,
};

// What an operator's console asks; the rest is the visitors' pages.
inline constexpr std::array<RequestKind, 8> OperatorRequestKinds = {
    RequestKind::SignIn,          RequestKind::GuestRecord,  RequestKind::GuestList,
    RequestKind::Conversation,    RequestKind::SessionState, RequestKind::Answer,
    RequestKind::OperatorMessage, RequestKind::Close,
};

// Labels for the report use the page name, plus the directive where one page serves several kinds.
inline std::string_view requestKindName(RequestKind kind) {
    switch (kind) {
        case RequestKind::SignIn:
            return "h_login";
        case RequestKind::GuestRecord:
            return "h_getguestxml";
        case RequestKind::GuestList:
            return "h_getguest";
        case RequestKind::Conversation:
            return "h_getmsg";
        case RequestKind::SessionState:
            return "h_getsessao";
        case RequestKind::Answer:
            return "h_putmsg ATENDER";
        case RequestKind::OperatorMessage:
            return "h_putmsg (message)";
        case RequestKind::Close:
            return "h_putmsg FECHAR";
        case RequestKind::Enter:
            return "visitante/entrar";
        case RequestKind::VisitorMessage:
            return "visitante/mensagem";
        case RequestKind::VisitorPoll:
            return "visitante/conversa";
        case RequestKind::Leave:
            return "visitante/sair";
        case RequestKind::LateMessage:
            return "mensagem after sair";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; it also
    // gives every path a return.
    return "?";
}
