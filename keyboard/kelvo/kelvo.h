/* The keyboard mailbox shared by the keyboard relay, the main program and the
 * setup program.  A value put by one process is read by another.
 *
 * The relay links these names; the main program and the setup program load
 * the library at run time and look up the names with a leading underscore,
 * so every entry point is exported under both names.
 *
 * The region lives in POSIX shared memory private to the operator's account
 * (mode 0600).  Its name is "/kelvo-<uid>", or the value of the environment
 * variable KELVO_MAILBOX when set (tests use their own).  A relay that puts a
 * status above 0 holds a lock for as long as it runs, so a relay that died
 * never leaves a stale "running" status behind.
 */
#ifndef KELVO_H
#define KELVO_H

#ifdef __cplusplus
extern "C" {
#endif

/* Longest text kept for the keyboard; longer texts are cut. */
#define KELVO_MAX_TEXT 110

/* 0 no relay, 1 relay running without keyboard answer, 2 keyboard present. */
int KELVOGetStat(void);
int KELVOPutStat(int status);
/* A request to open a COM port; read once as a value above 0, then 0. */
int KELVOPutSPort(int port);
int KELVOGetSPort(void);
/* Command words for the main program: command * 65536 | value; 0 = none. */
int KELVOPutCmd(int word);
int KELVOGetCmd(void);
/* Texts for the keyboard.  GetString copies the oldest text, at most
 * bufferSize bytes (and at most KELVO_MAX_TEXT), without a terminator unless
 * room is left for one, and returns its length; 0 when none. */
int KELVOPutString(const char* text);
int KELVOGetString(char* buffer, int bufferSize);
/* 0 after the relay opened the port, -99 when it could not. */
int KELVOPutError(int code);
int KELVOGetError(void);

int _KELVOGetStat(void);
int _KELVOPutStat(int status);
int _KELVOPutSPort(int port);
int _KELVOGetSPort(void);
int _KELVOPutCmd(int word);
int _KELVOGetCmd(void);
int _KELVOPutString(const char* text);
int _KELVOGetString(char* buffer, int bufferSize);
int _KELVOPutError(int code);
int _KELVOGetError(void);

#ifdef __cplusplus
}
#endif

#endif
