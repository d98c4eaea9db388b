#pragma once

#include <string>

// The visitor's single chat page: sign up, wait, chat, leave.
class VisitorPage {
public:
    static const std::string& html();
};
