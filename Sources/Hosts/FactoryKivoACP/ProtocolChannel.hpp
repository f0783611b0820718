#pragma once

namespace kivo::factory_kivo_acp {

// The client's channel on descriptors of its own, closed in child processes.
struct ProtocolChannel {
  int input = -1;
  int output = -1;
};

// Moves the client's channel off standard input and output: the channel gets close-on-exec
// descriptors above 2, then standard input reads /dev/null and standard output goes where standard
// error goes. So no child process inherits the client's channel, and nothing but the transport's
// protocol lines can reach the client.
//
// Throws std::system_error, leaving descriptors 0 and 1 as they were, when the channel cannot be
// moved: the descriptor table is full or standard input or output is not open. The server does not
// serve then, because every child it started would share the client's channel.
ProtocolChannel moveProtocolChannel();

}  // namespace kivo::factory_kivo_acp
