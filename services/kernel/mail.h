// Sending a short plain-text e-mail: one message to one recipient, spoken directly to a mail
// server over SMTP, without authentication or encryption.
#pragma once

#include <chrono>

// Sends the message and returns when the server has accepted it and the connection is closed.
// The body's line ends become CR LF and its lines that begin with "." are sent with the point
// doubled, so no line of it can end the message early. Throws KvException on any failure, the
// connection closed:
//  - a sender, recipient or subject holding CR or LF, or a command longer than 4,096
//    characters, refused before connecting;
//  - a host name that cannot be resolved (the message names it), "ConnectionError" when the
//    server cannot be reached;
//  - "Error enviando e-mail %s *%s*" with the command and the server's whole reply when a step
//    is not answered with its code: greeting 220, HELO and MAIL FROM 250, RCPT TO 250 or 251,
//    DATA 354, end of data 250, QUIT 221;
//  - the display link's send and receive messages when the connection fails midway;
//  - one naming the step when the server takes or sends nothing for 30 s (also while
//    connecting: "ConnectionError").
void KvSendMail(const char* from, const char* to, const char* subject, const char* body,
                const char* host, int port);

namespace detail {
// The stall limit of every later KvSendMail (zero restores the 30 s).
void SetMailTimeout(std::chrono::milliseconds time);
}  // namespace detail
