// The KvException family: every deliverable reports failures by throwing one of these, and
// they cross shared-library boundaries, so their layout is fixed: the standard exception's
// (empty) state, then one 256-byte message.
#pragma once

#include <cstdarg>
#include <exception>

class KvException : public std::exception {
public:
    KvException() noexcept;
    explicit KvException(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
    KvException(const KvException& other) noexcept;
    KvException& operator=(const KvException& other) noexcept;
    ~KvException() override;

    const char* what() const noexcept override;

protected:
    // Formats into the message, cut at 255 characters and always NUL-terminated.
    void SetMessage(const char* format, va_list args) noexcept;

private:
    char m_Message[256];
};

// The subclasses add nothing but their dynamic type. Each has an out-of-line destructor in
// Kvbase, so its type information lives in one place and a throw from a dlopen'ed library is
// caught by the same type everywhere.
#define KV_DECLARE_EXCEPTION(Name, Base)                                                       \
    class Name : public Base {                                                                 \
    public:                                                                                    \
        Name() noexcept = default;                                                             \
        explicit Name(const char* format, ...) noexcept __attribute__((format(printf, 2, 3))); \
        Name(const Name& other) noexcept = default;                                            \
        Name& operator=(const Name& other) noexcept = default;                                 \
        ~Name() override;                                                                      \
    }

KV_DECLARE_EXCEPTION(KvExcepNotFound, KvException);
KV_DECLARE_EXCEPTION(KvExcepIOError, KvException);
KV_DECLARE_EXCEPTION(KvExcepOutOfMemory, KvException);
KV_DECLARE_EXCEPTION(KvExcepSyntaxError, KvException);
KV_DECLARE_EXCEPTION(KvExcepFileNotFound, KvExcepNotFound);
KV_DECLARE_EXCEPTION(KvExcepDuplicated, KvException);

#undef KV_DECLARE_EXCEPTION

// Consistency checks that stay in release builds. Both show a box with the condition, the
// source file and line and the message (null shows nothing); any answer but OK ends the
// process with exit code 100, OK returns true so the call can stand inside an expression.
bool KvAssertFun(const char* condition, const char* file, int line, const char* message);
bool KvVerifyFun(const char* condition, const char* file, int line, const char* message);

// The usual way to call them: the condition's own text, file and line come for free.
#define KvVerify(cond) ((cond) || KvVerifyFun(#cond, __FILE__, __LINE__, nullptr))
#define KvVerifyMsg(cond, msg) ((cond) || KvVerifyFun(#cond, __FILE__, __LINE__, (msg)))
#define KvAssert(cond) ((cond) || KvAssertFun(#cond, __FILE__, __LINE__, nullptr))

// Message boxes (no owner window). The type and the answer use the Windows message-box codes
// (see services/platform/box.h).
int KvMessageBox(const char* text, unsigned type);
void KvMessageFBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KvExcepBox(const KvException& exception);

// Trace log KvTrace.log: a head (source file, line, seconds) then the text make one line.
void KvPrintHeadTrace(const char* file, int line);
void KvPrintFTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
