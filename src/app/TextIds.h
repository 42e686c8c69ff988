#pragma once
// The ids of the string table, by name. Every text the user sees is fetched by one of these ids
// (LoadText) from the current language's table; both tables, English and Russian, hold every id.
//
// The ids 1 to 76 are the original table's, with its gaps. Texts this program adds are numbered
// from 100 up, so the two ranges never meet.

namespace quorlan {

// Dialog titles and the warnings.
inline constexpr int TEXT_OPTIONS = 1;          // "Options"
inline constexpr int TEXT_ABOUT = 2;            // "About"
inline constexpr int TEXT_WARNING_TITLE = 3;    // "Warning!!!"
inline constexpr int TEXT_WARNING_CONNECT = 4;  // how to connect the switched-off phone
inline constexpr int TEXT_WARNING_SERIAL = 6;   // the phone is in serial mode and ready
inline constexpr int TEXT_HIDE = 8;             // "Hide"

// Main window, pages and region selector.
inline constexpr int TEXT_SWITCH_TO_SERIAL = 11;  // connect button while unconnected
inline constexpr int TEXT_SPEED = 14;             // "Speed:"
inline constexpr int TEXT_COM_PORT = 15;          // "COM port:"
inline constexpr int TEXT_FLASHER = 17;           // tab 0
inline constexpr int TEXT_DISCONNECT = 22;        // connect button while connected
inline constexpr int TEXT_DUMPER = 23;            // tab 1
inline constexpr int TEXT_CLOSE = 24;             // About dialog button
inline constexpr int TEXT_SELECT_BIN = 26;        // "Select bin:"
inline constexpr int TEXT_SYSTEM_BIN = 29;        // region names, in region order
inline constexpr int TEXT_IMAGE_BIN = 30;
inline constexpr int TEXT_DATA_BIN = 31;

// Log lines of a connection.
inline constexpr int TEXT_USING = 33;             // "Using %s, speed %d, block %d bytes [%s]"
inline constexpr int TEXT_PORT_OPENED = 34;       // "Com port opened"
inline constexpr int TEXT_PORT_SPEED = 35;        // "Port speed %d"
inline constexpr int TEXT_THREAD_STARTED = 36;    // "Thread started"
inline constexpr int TEXT_THREAD_EXIT = 37;       // "Thread exit normally"
inline constexpr int TEXT_PORT_CLOSED = 38;       // "Com port closed"
inline constexpr int TEXT_SENDING = 40;           // progress caption of the loader upload
inline constexpr int TEXT_SERIAL_MODE = 41;       // "Phone switched to serial mode!"
inline constexpr int TEXT_NOT_READY = 42;         // a job asked for before the loader is up
inline constexpr int TEXT_TITLE = 43;             // window and message box title
inline constexpr int TEXT_DUMP = 44;              // Dumper start button
inline constexpr int TEXT_FILES = 45;             // "Files:"
inline constexpr int TEXT_FLASH_REGION = 46;      // "File = %s, Offset = 0x%x"
inline constexpr int TEXT_FLASH = 47;             // Flasher start button
inline constexpr int TEXT_TIME_ELAPSED = 48;      // "Time elapsed %s"
inline constexpr int TEXT_SEND_STARTED = 49;      // "Transmitting started"
inline constexpr int TEXT_SENDING_BLOCKS = 50;    // "Transmitting..."
inline constexpr int TEXT_SEND_FINISHED = 51;     // "Transmitting finished!"
inline constexpr int TEXT_RECEIVE_STARTED = 53;   // "Receive started"
inline constexpr int TEXT_RECEIVING = 54;         // "Receiving..."
inline constexpr int TEXT_RECEIVE_FINISHED = 55;  // "Receive finished!"
inline constexpr int TEXT_FLASH_STARTED = 56;     // "Flash started"
inline constexpr int TEXT_FLASHING = 57;          // "Flashing..."
inline constexpr int TEXT_FLASH_FINISHED = 58;    // "Flash finished!"
inline constexpr int TEXT_BLOCK = 59;             // "Block:"
inline constexpr int TEXT_NO_LOADER_FILE = 71;    // "Error opening quorlan.res!"
inline constexpr int TEXT_DUMP_REGION = 72;       // "File = %s, Offset = 0x%x, Size = 0x%x"

// About dialog labels.
inline constexpr int TEXT_VERSION = 73;
inline constexpr int TEXT_BUILD_ON = 74;
inline constexpr int TEXT_MADE_BY = 75;
inline constexpr int TEXT_THANKS = 76;

// Where the window is started and what it needs there.
inline constexpr int TEXT_LOADER_EXPECTED_AT = 100;  // "%s": the loader file's full path
inline constexpr int TEXT_FOLDER_UNUSABLE = 101;     // "%s": the folder and the reason

// Why a port did not open: the line after the report of code 11 (path, system reason, remedy).
inline constexpr int TEXT_OPEN_MISSING = 110;       // no such device, and the devices present
inline constexpr int TEXT_OPEN_MISSING_NONE = 111;  // no such device, and none present at all
inline constexpr int TEXT_OPEN_DENIED_GROUP = 112;  // permission denied: join the device's group
inline constexpr int TEXT_OPEN_DENIED = 113;        // permission denied, no group to join
inline constexpr int TEXT_OPEN_BUSY_HOLDER = 114;   // busy, and the programs that hold it
inline constexpr int TEXT_OPEN_BUSY = 115;          // busy, holder unknown
inline constexpr int TEXT_OPEN_NOT_TERMINAL = 116;  // /dev/null, a regular file, a directory
inline constexpr int TEXT_OPEN_OTHER = 117;         // "%s: %s": the path and the system's text
inline constexpr int TEXT_OPEN_HOLDER = 118;        // one holder: "%s (pid %d)"

// Checks of a job's files before the phone is touched, the dump file, resume and checksums.
// Region problems are shown after the region's name and a colon.
inline constexpr int TEXT_CHECK_NO_FILE = 120;              // a selected region without a file
inline constexpr int TEXT_CHECK_FOLDER_MISSING = 121;       // a dump's folder is absent
inline constexpr int TEXT_CHECK_FOLDER_NOT_WRITABLE = 122;  // a dump's folder refuses writing
inline constexpr int TEXT_CHECK_IS_FOLDER = 123;            // a file name that names a folder
inline constexpr int TEXT_CHECK_NOT_REGULAR = 124;          // a device, pipe or socket
inline constexpr int TEXT_CHECK_READ_ONLY = 125;            // a read-only dump target
inline constexpr int TEXT_CHECK_UNCHECKED = 126;            // a path that cannot be examined
inline constexpr int TEXT_CHECK_PART_LINK = 127;            // a partial dump file that is a link
inline constexpr int TEXT_CHECK_PART_NOT_REGULAR = 128;   // a partial dump file that is not a file
inline constexpr int TEXT_CHECK_PART_NOT_OWNED = 129;     // a partial dump file of another user
inline constexpr int TEXT_CHECK_PART_LINKS = 130;         // a partial dump file with a hard link
inline constexpr int TEXT_CHECK_SAME_TARGET = 131;        // two regions dumped into one file
inline constexpr int TEXT_CHECK_FILE_MISSING = 132;       // a flash file that is absent
inline constexpr int TEXT_CHECK_FILE_UNREADABLE = 133;    // a file that cannot be read
inline constexpr int TEXT_CHECK_FILE_EMPTY = 134;         // an empty flash file
inline constexpr int TEXT_CHECK_FILE_TOO_BIG = 135;       // a flash file longer than its window
inline constexpr int TEXT_CHECK_IMAGE_OVERRUN = 136;      // an Image file past its region
inline constexpr int TEXT_CHECK_LOADER_MISSING = 137;     // the loader file is absent
inline constexpr int TEXT_CHECK_LOADER_UNREADABLE = 138;  // the loader file cannot be read
inline constexpr int TEXT_CHECK_LOADER_TOO_SHORT = 139;   // no room for the image length
inline constexpr int TEXT_CHECK_LOADER_FIELD_CUT = 140;   // ends inside a length field
inline constexpr int TEXT_CHECK_LOADER_BLOCK_CUT = 141;   // the loader file ends inside a block
inline constexpr int TEXT_DUMP_PART_OPEN = 142;           // the partial dump file cannot be made
inline constexpr int TEXT_DUMP_WRITE = 143;               // storing the dump failed
inline constexpr int TEXT_DUMP_SYNC = 144;                // the dump cannot be flushed
inline constexpr int TEXT_DUMP_RENAME = 145;              // the dump cannot replace its file
inline constexpr int TEXT_DUMP_FOLDER_SYNC = 146;         // the folder cannot be flushed
inline constexpr int TEXT_DUMP_CHECKSUM = 147;            // the checksum file cannot be written
inline constexpr int TEXT_DUMP_RECORD = 148;              // the resume record cannot be written
inline constexpr int TEXT_RESUME_NO_RECORD = 149;         // a partial dump without its record
inline constexpr int TEXT_RESUME_RECORD_DAMAGED = 150;    // a partial dump with a damaged record
inline constexpr int TEXT_RESUME_OTHER_REGION = 151;      // a partial dump of another region
inline constexpr int TEXT_RESUME_PART_SHORTER = 152;      // a partial dump shorter than recorded
inline constexpr int TEXT_RESUME_NO_PART = 153;           // no partial dump to continue
inline constexpr int TEXT_SUM_MISMATCH = 154;             // a flash file changed since its checksum
inline constexpr int TEXT_SUM_UNREADABLE = 155;           // a checksum file that cannot be read
inline constexpr int TEXT_SUM_NOT_LISTED = 156;  // a checksum file without the file's checksum

// The link's own lines: a stop, hints after a report, and what a failed transfer lacked.
inline constexpr int TEXT_STOPPED_DUMP = 200;
inline constexpr int TEXT_STOPPED_BEFORE = 201;
inline constexpr int TEXT_STOP_AFTER_REGION = 202;
inline constexpr int TEXT_HINT_HANG_UP = 203;
inline constexpr int TEXT_HINT_NO_BOOT = 204;
inline constexpr int TEXT_HINT_REFUSED = 205;
inline constexpr int TEXT_HINT_CRC = 206;
inline constexpr int TEXT_BLOCK_FALLBACK = 207;
inline constexpr int TEXT_BOOT_UNUSABLE = 208;
inline constexpr int TEXT_RECEIVE_INCOMPLETE = 209;
inline constexpr int TEXT_FLASH_INCOMPLETE = 210;
inline constexpr int TEXT_CAUSE_HANG_UP = 211;
inline constexpr int TEXT_CAUSE_TIMEOUT = 212;
inline constexpr int TEXT_CAUSE_NOT_READY = 213;
inline constexpr int TEXT_CAUSE_ABORTED = 214;
inline constexpr int TEXT_CAUSE_NOT_TAKEN = 215;
inline constexpr int TEXT_CAUSE_NOTHING = 216;
inline constexpr int TEXT_CAUSE_ENDED = 217;
inline constexpr int TEXT_CAUSE_CRC = 218;
inline constexpr int TEXT_CAUSE_NO_CRC = 219;
inline constexpr int TEXT_CAUSE_FILE_WRITE = 220;
inline constexpr int TEXT_CAUSE_FILE_READ = 221;
inline constexpr int TEXT_CAUSE_STOPPED = 222;
inline constexpr int TEXT_SPEED_FALLBACK = 223;
// Continuing a dump that was cut short, and reading a flash back.
inline constexpr int TEXT_RESUMED = 224;
inline constexpr int TEXT_RESUME_CHANGED = 225;
inline constexpr int TEXT_RESUME_ERASED = 226;
inline constexpr int TEXT_RESUME_REFUSED = 227;
inline constexpr int TEXT_RESUME_NOT = 228;
inline constexpr int TEXT_VERIFY_START = 229;
inline constexpr int TEXT_VERIFY_OK = 230;
inline constexpr int TEXT_VERIFY_DIFFERS = 231;
inline constexpr int TEXT_VERIFY_FAILED = 232;
inline constexpr int TEXT_VERIFY_SKIPPED = 233;
// What a failed flash lacked, with the block the phone did not take.
inline constexpr int TEXT_CAUSE_BLOCK_NOT_TAKEN = 234;

// The device behind a COM port: the log line after the connect line, the binding of a first
// start with one USB serial adapter, and the Options dialog's device choice.
inline constexpr int TEXT_DEVICE = 300;            // "Device: %s": the path
inline constexpr int TEXT_DEVICE_NAMED = 301;      // the path and the adapter's name
inline constexpr int TEXT_BOUND_ADAPTER = 302;     // COMn now uses the one adapter present
inline constexpr int TEXT_SEVERAL_ADAPTERS = 303;  // several adapters: choose one in Options
inline constexpr int TEXT_PORT_NOT_SAVED = 304;    // the settings file refused a [Ports] entry
inline constexpr int TEXT_CANCEL = 305;            // Options dialog button
inline constexpr int TEXT_DEVICES_PRESENT = 306;   // Options dialog: the list's label
inline constexpr int TEXT_DEFAULT_DEVICE = 307;    // "Default: %s": the list's first row
inline constexpr int TEXT_SERIAL_NUMBER = 308;     // "serial number %s"
inline constexpr int TEXT_NOT_PRESENT = 309;       // after a path that no device answers to
inline constexpr int TEXT_NO_PORT_CHOSEN = 310;    // Options dialog: no COM button checked
// The window's checks and questions before a job, and the Flasher page's verify and backup.
inline constexpr int TEXT_VERIFY_BOX = 350;        // "Verify after flashing"
inline constexpr int TEXT_BACKUP_BOX = 351;        // "Back up first"
inline constexpr int TEXT_JOB_REFUSED = 352;       // above the list of problems that forbid a job
inline constexpr int TEXT_ASK_OVERRUN = 353;       // after the overrun's description
inline constexpr int TEXT_ASK_SUM = 354;           // after a checksum mismatch
inline constexpr int TEXT_ASK_RESUME = 355;        // "%s %s %u %u": region, .part, stored, size
inline constexpr int TEXT_BACKUP_CHOOSER = 356;    // the backup folder chooser's title
inline constexpr int TEXT_BACKUP_UNUSABLE = 357;   // "%s": the backup folder
inline constexpr int TEXT_BACKUP_NO_FOLDER = 358;  // backup ticked, no folder chosen
inline constexpr int TEXT_BACKUP_START = 359;      // "%s": the backup folder
inline constexpr int TEXT_BACKUP_SAVED = 360;      // "%s %s": region, file
inline constexpr int TEXT_BACKUP_FAILED = 361;     // the backup failed: nothing flashed
inline constexpr int TEXT_PATH_TOO_LONG = 362;     // "%s %u %u": path, its length, the most kept

// Progress, waiting for the phone, the overwrite and stop questions, a job's summary, the
// command line's own last lines, a port another program holds, the loader file's offer and the
// saved log.
inline constexpr int TEXT_REGION_SYSTEM = 400;  // the short region names of progress and summaries
inline constexpr int TEXT_REGION_IMAGE = 401;
inline constexpr int TEXT_REGION_DATA = 402;
inline constexpr int TEXT_PASS_BACKUP = 403;     // "%s": a region's name
inline constexpr int TEXT_PASS_VERIFY = 404;     // "%s": a region's name
inline constexpr int TEXT_PROGRESS_EARLY = 405;  // name, n, m, percent (no rate yet)
inline constexpr int TEXT_PROGRESS_FULL = 406;   // name, n, m, percent, rate, time left
inline constexpr int TEXT_PROGRESS_JOB =
    407;                                      // "%s %u": the line above and the whole job's percent
inline constexpr int TEXT_BYTES = 408;        // "%s": a count of bytes
inline constexpr int TEXT_KIB = 409;          // "%s": a count of KiB
inline constexpr int TEXT_MIB = 410;          // "%s": a count of MiB
inline constexpr int TEXT_DIGIT_GROUP = 411;  // the separator of thousands
inline constexpr int TEXT_MONTHS = 412;       // the twelve month names, space-separated
inline constexpr int TEXT_ASK_OVERWRITE = 413;  // "%s %s %s": file, its size, its time
inline constexpr int TEXT_OVERWRITE_REFUSED =
    414;                                          // "%s %s %s": file, size, time (the command line)
inline constexpr int TEXT_WAITING = 415;          // "%s": the time waited
inline constexpr int TEXT_WAITING_DO = 416;       // what to do while waiting
inline constexpr int TEXT_WAITING_HINT = 417;     // "%s %s": the port and its device
inline constexpr int TEXT_STOP_DUMP = 418;        // name, percent, the .part
inline constexpr int TEXT_STOP_BACKUP = 419;      // name, percent, the .part
inline constexpr int TEXT_STOP_FLASH = 420;       // name, percent, name
inline constexpr int TEXT_STOP_VERIFY = 421;      // name, percent
inline constexpr int TEXT_STOP_JOB_DUMP = 422;    // between transfers of a dump
inline constexpr int TEXT_STOP_JOB_FLASH = 423;   // between transfers of a flash
inline constexpr int TEXT_DONE_DUMP_ONE = 424;    // region, size, time
inline constexpr int TEXT_DONE_DUMP_MANY = 425;   // regions, size, time
inline constexpr int TEXT_DONE_FLASH_ONE = 426;   // region, size, time
inline constexpr int TEXT_DONE_FLASH_MANY = 427;  // regions, size, time
inline constexpr int TEXT_DONE_VERIFIED = 428;    // "%s": a line above
inline constexpr int TEXT_STOPPED_KEPT = 429;     // region, bytes, .part (the window)
inline constexpr int TEXT_STOPPED_KEPT_CLI = 430;  // region, bytes, .part (the command line)
inline constexpr int TEXT_CUT_KEPT = 431;          // region, bytes, .part (the window)
inline constexpr int TEXT_CUT_KEPT_CLI = 432;      // region, bytes, .part (the command line)
inline constexpr int TEXT_STOPPED_SUMMARY = 433;   // "%s": what became of the regions
inline constexpr int TEXT_FAILED_SUMMARY = 434;    // "%s": what failed
inline constexpr int TEXT_NOTHING_KEPT = 435;      // "%s": a region
inline constexpr int TEXT_END_NOT_DUMPED = 436;    // region, file
inline constexpr int TEXT_END_PART = 437;          // "%s": the .part
inline constexpr int TEXT_END_NOT_WRITTEN = 438;   // region
inline constexpr int TEXT_END_NOT_VERIFIED = 439;  // region
inline constexpr int TEXT_END_WRITTEN = 440;       // region
inline constexpr int TEXT_FAIL_NOT_DUMPED = 441;   // regions
inline constexpr int TEXT_FAIL_DUMP = 442;
inline constexpr int TEXT_FAIL_BACKUP = 443;
inline constexpr int TEXT_FAIL_NOT_VERIFIED = 444;  // regions
inline constexpr int TEXT_FAIL_NOT_FLASHED = 445;   // regions
inline constexpr int TEXT_FAIL_SEE_LOG = 446;
inline constexpr int TEXT_CLI_FAILED = 447;  // "%s": what failed
inline constexpr int TEXT_CLI_NOTHING_DONE = 448;
inline constexpr int TEXT_CLI_STOPPED = 449;
inline constexpr int TEXT_CLI_NOT_READY = 450;
inline constexpr int TEXT_CLI_LOADER_FAILED = 451;
inline constexpr int TEXT_CLI_NO_BOOT = 452;
inline constexpr int TEXT_CLI_NO_ANSWER = 453;    // "%s": seconds
inline constexpr int TEXT_CLI_PORT_FAILED = 454;  // "%s": the device
inline constexpr int TEXT_CLI_NO_START = 455;
inline constexpr int TEXT_CLI_WARNING = 456;           // "%s": a warning
inline constexpr int TEXT_CLI_OVERRUN_REFUSED = 457;   // "%s": the overrun
inline constexpr int TEXT_CLI_STARTING_OVER = 458;     // region, .part, stored, size
inline constexpr int TEXT_PORT_HELD = 460;             // "%s %s": the device, the programs
inline constexpr int TEXT_LOADER_OFFER = 461;          // "%s": the working folder
inline constexpr int TEXT_LOADER_CHOOSE = 462;         // button
inline constexpr int TEXT_LOADER_CHOOSER = 463;        // the chooser's title
inline constexpr int TEXT_LOADER_COPY_FAILED = 464;    // "%s %s": the target, why
inline constexpr int TEXT_SAVE_LOG = 465;              // the menu item
inline constexpr int TEXT_SAVE_LOG_FAILED = 466;       // "%s %s": the file, why
inline constexpr int TEXT_LOG_FILES = 467;             // the chooser's filter
inline constexpr int TEXT_CLI_DATA_STARTS_OVER = 468;  // "%s": the region (Data): never resumed
// A cut dump of a region that is never continued (Data): region, bytes, .part.
inline constexpr int TEXT_STOPPED_RESTARTS = 469;
inline constexpr int TEXT_CUT_RESTARTS = 470;
// The automatic speed: a step down on line errors ("%u %u": the speed left, the speed taken), the
// hint after line errors at a fixed speed, and the Options dialog's choice.
inline constexpr int TEXT_SPEED_STEP_DOWN = 471;
inline constexpr int TEXT_HINT_SPEED_AUTO = 472;
inline constexpr int TEXT_SPEED_FASTEST = 473;
// "%s %u": a progress line above and the speed its line runs at, in bit/s.
inline constexpr int TEXT_PROGRESS_SPEED = 474;

}  // namespace quorlan
