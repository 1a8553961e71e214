// The job keeper program: started by the library with its command pipe on descriptor 3.
#include "kernel/job_keeper.h"

int main() { qev::win32::detail::runJobKeeper(qev::win32::detail::kJobKeeperFd); }
