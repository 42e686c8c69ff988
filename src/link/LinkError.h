#pragma once
// The link's error codes and their texts.
//
// Every operation of the link returns a LinkError: ERR_NONE (0) for success, otherwise the code of
// what failed. A nonzero result byte the loader sends after a command is a code as well, as itself
// (1 to 255): the loader's numbers and ours share one range, so any byte value can appear in a
// report. Codes this project adds beyond the original set are numbered from 256 up, so they never
// collide with a result byte.
//
// The enumeration is unscoped on purpose: a code compares with and converts to its number, which
// is what the report lines and the loader's result bytes are made of.
#include <string>
#include <string_view>

namespace quorlan {

enum LinkError : int {
    ERR_NONE = 0,
    ERR_THREAD_START = 1,       // the worker thread could not be started
    ERR_TIMEOUT = 2,            // a read's time limit passed
    ERR_WRITE = 3,              // writing to the port failed
    ERR_READ = 4,               // reading from the port failed
    ERR_EVENT_MASK = 5,         // opening: the port's event notifications could not be turned off
    ERR_SETUP_QUEUES = 6,       // opening: the input queue could not be sized
    ERR_READ_ATTRIBUTES = 7,    // opening: the line attributes could not be read
    ERR_SET_RAW_MODE = 8,       // opening: raw 8N1 could not be set
    ERR_ALREADY_OPEN = 10,      // a port is open already
    ERR_OPEN_PORT = 11,         // the device could not be opened
    ERR_NO_PORT = 12,           // an operation needs the port and none is open
    ERR_NO_LOADER_FILE = 13,    // the loader resource file is not open
    ERR_OPEN_FILE = 15,         // a file could not be opened or kept (also a loader result byte)
    ERR_LINE_TOO_LONG = 16,     // a text line longer than its buffer
    ERR_GET_LINE = 17,          // the line settings could not be read
    ERR_SET_LINE = 18,          // the line settings could not be set
    ERR_LINE_STATUS = 19,       // the port's input status failed: the line has hung up
    ERR_SEND_COMMAND = 20,      // a command frame could not be written
    ERR_LOADER_FILE = 22,       // the loader resource file could not be read, or a block was short
    ERR_READ_NULL = 23,         // a read asked for no bytes or got none
    ERR_WRITE_NULL = 24,        // a loader result byte
    ERR_NO_ACK = 50,            // no ACK opened a send
    ERR_SEND_ABORTED = 51,      // the phone aborted a send (0x14)
    ERR_BLOCK_FAILED = 52,      // a block was not delivered on any try
    ERR_NOTHING_ARRIVED = 54,   // receiving: no lead byte in five waits
    ERR_SENDER_ENDED = 55,      // receiving: the phone sent 0x14 instead of a block
    ERR_RANGE = 56,             // the range runs past its flash window
    ERR_ADDRESS = 57,           // the address lies below the flash windows
    ERR_CRC = 58,               // receiving: a block failed its checksum
    ERR_NO_CRC = 59,            // receiving: a block's checksum did not arrive
    ERR_NOT_IMPLEMENTED = 254,  // a loader result byte

    // Codes of this project, from 256 up.
    ERR_STOPPED = 256,  // the work was ended by a stop before it could finish
    ERR_VERIFY = 257,   // the flash read back differs from the file written
};

// The loader's result byte as a code (0 is success).
constexpr LinkError LoaderResult(unsigned char byte) {
    return static_cast<LinkError>(byte);
}

// The text pattern of a code, with one "%d" for the code; "Error (%d)" for a code without a text
// of its own.
std::string_view ErrorPattern(LinkError code);

// The text of a code with its number filled in, e.g. "Timeout (2)".
std::string DescribeError(LinkError code);

}  // namespace quorlan
