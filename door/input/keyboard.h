// Keyboard and remote input: the sysop's local keyboard and the caller's terminal merged into
// one key input. Every poll (KeyAvailable) runs the call watch (door/input/call_watch.h),
// takes at most one key from each side into a queue of its own, and checks keyboard
// inactivity; readers then take keys from the queues one byte at a time, local keys first.
// Every wait for a key in the door goes through here, so carrier, time and inactivity are
// watched as long as the door waits.
//
// Key form: an ordinary key is one byte (its character code); an extended key (function,
// cursor or Alt key) is two bytes, 0 and the PC scan code, from either side.
//
// Local extended keys: F1 to F10 show status page 1 to 10 (F10 switches the status line off),
// redrawn even when showing, and reach no reader. Another key whose SysopKeyTable slot is
// filled runs its handler while HandlersEnabled is set (cleared for the handler's run, so
// handlers never nest; the stop keys are emptied meanwhile, so the handler's output is never
// cut short); without a handler the key is queued. F8 and F9 are never queued.
//
// Caller's bytes, decoded into the same form:
//   0 c                  doorway pair: extended key c (c looked for in 255 status calls;
//                        nothing queued when no byte follows)
//   ^A ^C ^F ^G ^R ^V    Ctrl-Left, PgDn, Ctrl-Right, Del, PgUp, Ins (WordStar keys)
//   DEL (127)            Del
//   ESC [ A B C D H K    Up, Down, Right, Left, Home, End (any other final byte: the three
//                        bytes as they came); after "[" the wait for the final byte has no
//                        time limit but is watched on every try: carrier loss, the end of
//                        the caller's time and inactivity still end the door, and a key on
//                        the local keyboard ends the wait with ESC and "[" queued as they
//                        came, so the next poll serves the key (a sysop key's handler runs)
//   ESC c                the two bytes, when c follows within about 100 ms
//   ESC                  the byte 27, when nothing follows within about 100 ms
//   any other byte       itself
//
// Inactivity: InactivityTicks counts the ticks since a key was last waiting in a queue. Once
// it is more than a minute (1092 ticks) past the last check that fired, the check fires
// again and asks InactivityHandler with the whole minutes; the default handler warns at 3
// minutes and disconnects at 4. A disconnection logs "Keyboard inactivity timeout. User
// disconnected.", lowers DTR and ends the program (exit code 0, through the exit routine).
// In local mode the sysop's own keyboard idling ends the door the same way.
//
// Before the door run is open (DoorOpen clear) the readers use the local keyboard alone:
// no queues, no watch, no timeout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/short_text.h"
#include "door/input/call_watch.h"

// A key is taken from a side only while its queue holds fewer than this many bytes; a full
// queue leaves keys in the BIOS keyboard buffer or in the driver's receive buffer. (A key
// adds at most three bytes, so a queue never passes the capacity of its text.)
constexpr std::size_t kKeyQueueLimit = 250;

// Keys from the local keyboard, oldest first.
extern ShortText& LocalKeyQueue;
// Keys from the caller, oldest first.
extern ShortText& RemoteKeyQueue;
// The last key handed out by WaitKey came from LocalKeyQueue (false: from RemoteKeyQueue).
extern bool& LastKeyWasLocal;

// The inactivity count itself, InactivityTicks and InactivityMark, is the call watch's
// (door/input/call_watch.h).

// Asked with the whole minutes of inactivity at each check that fires; true disconnects the
// caller. nullptr: none (never disconnects).
using InactivityHook = bool (*)(std::uint16_t minutes);
extern InactivityHook& InactivityHandler;

// The door's own InactivityHandler: at 3 minutes writes language text 67 ("You are about to
// be disconnected for inactivity!"), a bell and a line end; at 4 writes text 66 ("* User
// Inactivity Timeout, Disconnecting *"), a bell and a line end, waits until the caller has
// been sent everything and answers true. Other counts: nothing.
bool DefaultInactivityHandler(std::uint16_t minutes);
// Door start-up: InactivityHandler := DefaultInactivityHandler.
void InstallDefaultInactivityHandler();

// Door start-up's step after the first watch pass and the status line: installs the default
// MinuteHandler and InactivityHandler, and makes KeyAvailable the poll that keeps the door
// alive during DoorDelay (door/records/run_state.h).
void InstallDefaultHandlers();

// Serves the call, then answers whether a key waits: one pass of the call watch (carrier,
// minutes, the status line's clock), one key from each side into its queue (a sysop key
// runs its handler there and then), and the inactivity count. So it MAY END THE PROGRAM
// (carrier lost, time used up, inactivity, Alt-Q, the lock-out) and never returns then.
// True when a key is waiting in either queue. Before the door run is open it only asks the
// BIOS keyboard. Output runs it between its pieces as DoorDeviceKeys::serve_call
// (door/output/both_screens.h).
bool KeyAvailable();

// For a wait that polls the input on every pass (KeyAvailable, or the call watch with the
// inactivity check): the BIOS ticks from now (at least 1, at most a minute) until the next
// poll can change anything when no key arrives and nothing happens on the line, the call
// watch's next moment (call_watch.h TicksUntilWatchDue) or the inactivity check's. The wait
// hands it to the host's idle pass (util/multitasker.h GiveTimeSliceFor), so a waiting node
// wakes only then; every count is taken from the clock, so the results are the ones of a
// poll every tick.
std::uint32_t TicksUntilPollDue();

// Waits for a key and returns one byte of it: an extended key comes as 0 from one call and
// its scan code from the next. Each empty poll gives up the time slice (no spinning). The
// second byte of a caller's extended key follows its 0 even when a local key came meanwhile.
std::uint8_t WaitKey();

// Waits for a key whose character is among the allowed keys (exact comparison) and returns
// it, without echo. Other keys are swallowed; an extended key is swallowed whole and counts
// as the character 0.
std::uint8_t ReadAllowedKey(const ShortText& allowed);

// One key straight from the local keyboard, for the sysop's own prompts (the security and
// paging prompts of the Alt-S and Alt-O keys): an extended key comes as 0 from one call and
// its scan code from the next, and no key passes the queues (an input poll that runs while
// it waits, inside output, leaves the local keyboard alone). While it waits it watches the
// call as every wait does: the call watch (carrier, time), the inactivity check and the
// host's requests to end, each of which may end the program; Alt-Q (quit to the BBS) ends
// it too. With no view of the local screen left to type on (the sysop's terminal has gone)
// it answers ESC, which cancels the prompt. Before the door run is open it is a plain BIOS
// key read.
std::uint8_t ReadLocalKeyDirect();

// Reads and drops every key that is waiting, on both sides.
void FlushInput();

// Puts the key back at the front of the queue that the last key came from (LastKeyWasLocal):
// a stop key found in the middle of output stays there for the reader.
void PutBackKey(std::uint8_t key);

// Back to a fresh program: empty queues, no remote pair, last key remote, no inactivity
// counted, no inactivity handler.
void ResetKeyboard();
