/*
 * Drops two capabilities from the calling thread's effective set on construction and puts the
 * saved set back on destruction. Both steps read the current sets first and write them back
 * changed, so the object must be destroyed on the thread that made it.
 */
#include "EnforcedFilePermissions.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The capabilities that let a process ignore read, write and search permissions.
constexpr uint32_t permissionOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool readCapabilities(__user_cap_data_struct (&data)[2])
{
    // Pid 0 means the calling thread; version 3 splits each set into two 32-bit words, hence
    // `data[2]`.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool writeCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

EnforcedFilePermissions::EnforcedFilePermissions()
{
    __user_cap_data_struct data[2] = {};
    if (!readCapabilities(data) || (data[0].effective & permissionOverrides) == 0)
        return;
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    // Both bits lie in word 0. The permitted set keeps them, which is what lets the destructor
    // raise them again.
    data[0].effective &= ~permissionOverrides;
    m_lowered = writeCapabilities(data);
}

EnforcedFilePermissions::~EnforcedFilePermissions()
{
    if (!m_lowered)
        return;
    __user_cap_data_struct data[2] = {};
    if (!readCapabilities(data))
        return;
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    writeCapabilities(data);
}
