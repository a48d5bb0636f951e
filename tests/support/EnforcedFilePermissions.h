#pragma once

#include <cstdint>

// Makes the calling thread obey file permissions while it lives, also when
// the tests run as root (CI does): root passes every permission check
// through its capabilities to override them, so a read-only file or folder
// would stay writable. The capabilities are lowered from the thread's
// effective set only, and raised again at the end; threads started meanwhile
// inherit the lowered set. For an ordinary user it changes nothing.
//
//   {
//       EnforcedFilePermissions enforced;
//       HandleNameManager store(readOnlyPath);   // its writing thread too
//   }
class EnforcedFilePermissions
{
public:
    EnforcedFilePermissions();
    ~EnforcedFilePermissions();

    EnforcedFilePermissions(const EnforcedFilePermissions &) = delete;
    EnforcedFilePermissions &operator=(const EnforcedFilePermissions &) = delete;

private:
    uint32_t m_effective[2] = {0, 0};
    bool m_lowered = false;
};
