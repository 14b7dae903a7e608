#ifndef FILESIZELIMIT_H
#define FILESIZELIMIT_H

// A disk that takes no more, without any privilege: while the object lives, no file of
// the process grows past the given size (RLIMIT_FSIZE). A write beyond fails with EFBIG,
// as one on a full disk fails with ENOSPC, instead of raising SIGXFSZ, which is ignored
// meanwhile. The limit covers every thread of the process.

#include <csignal>
#include <sys/resource.h>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        struct rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        m_set = m_set && ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return m_set; }

private:
    struct rlimit m_saved {};
    void (*m_handler)(int) = nullptr;
    bool m_set = false;
};

#endif // FILESIZELIMIT_H
