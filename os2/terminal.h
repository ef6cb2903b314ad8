// The host terminal behind the screen and the keyboard: which way the
// screen reaches the user (a renderer on a terminal, plain lines on a pipe
// or file), raw keyboard mode, and restoring the terminal on every way out
// (exit hooks and SIGINT, SIGTERM, SIGHUP).
#pragma once

#include <string>
#include <string_view>

// Called by os2_run before the program starts: installs the exit hook and
// the SIGINT, SIGTERM and SIGHUP handlers that restore the terminal. The
// screen and the keyboard are taken later, on first use.
void os2_console_start();

// Starts screen output on the first change of the screen: the renderer when
// standard output is a terminal, plain message lines otherwise; also takes
// the keyboard (terminal_attach_keyboard). Cheap after the first call.
void terminal_attach_screen();
// Puts standard input into raw mode when it is a terminal and installs the
// handlers that restore it. Cheap after the first call.
void terminal_attach_keyboard();
// Keeps the screen in memory only and leaves the terminal alone: for tests
// and benchmarks, called before any screen or keyboard call.
void terminal_use_buffer_only();

// Brings what the user sees up to date: called before every wait for a key.
void terminal_flush();
// Plain-line mode: prints a prompt (code page 437) as a line, so a user of a
// pipe sees the question; does nothing on a terminal.
void terminal_show_prompt(const char* text);
// Plain-line mode: prints a text (code page 437) as a line of its own, for
// what a user of a pipe must read but the screen does not show; does nothing
// on a terminal.
void terminal_show_line(const char* text);
// Plain-line mode: queues UTF-8 lines for standard output, serialised; they
// are written in blocks (and always before a wait for a key and at the end).
void terminal_write_plain(const std::string& lines);
// Whether the screen reaches the user as plain lines: standard output is not
// a terminal and the screen has been written to (this does not take it).
bool terminal_plain_lines();
// Plain-line mode: queues a code page 437 text as one line (UTF-8, trailing
// blanks removed; nothing for a blank text), after any message line shown
// before it. Does nothing on a terminal.
void terminal_plain_line(std::string_view cp437);
// Flushes and restores the terminal (renderer stopped, cursor shown and
// placed below the screen image, keyboard back in normal mode). Runs as an
// exit hook; safe to call more than once.
void terminal_restore();
