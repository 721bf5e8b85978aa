// Text control of a running board, one command per line (standard input or a
// unix socket of the qz4702-board executable):
//
//   gpio PORT [MASK] [summary]   GPIO event indication on port 0-3
//   card TYPE                    card status indication (0-3)
//   error REQUEST STATUS         next answer to REQUEST carries STATUS
//   errorind STATUS              ISC_ERROR_IND with STATUS
//   silence on|off               stop or resume answering
//   badlength LENGTH [ID]        a header with a bad length field
//   hangup                       close the board's side of the line
//   received [bytes]             list the messages received so far (size, name and,
//                                with bytes, every byte in hex)
//   help
//
// Numbers may be decimal or 0x-prefixed hexadecimal.
#pragma once

#include <string>

namespace hostdeck::board {

class VirtualBoard;

// Carries out one line; returns the reply text (ends with a newline).
std::string ExecuteControlLine(VirtualBoard& board, const std::string& line);

}  // namespace hostdeck::board
