// Grades the machine's processor (up to 100) for the web pages, with the facts behind the grade,
//
// Threading: the frequency and processor-count caches are filled on first use; callers are on the
// main thread.
#pragma once

#include <string>
#include <vector>

class qevHardwareLevelIdentifier {
 public:
  // The CPUID brand text (leading blanks kept).
  static std::string getCpuBrandString();
  // MHz of processor 0 from the power information, or -1 when unknown; computed once.
  static int getMaxFrequency();
  // Logical processors; computed once.
  static unsigned int getProcessorCount();

  static int getCpuScore(unsigned int processorCount, int maxFrequency, const std::string& brand);
  static int getCpuModelScore(const std::string& brand);
  static int getIntelCoreScore(const std::string& series, const std::string& number, const std::string& suffix);
  static int getCoresScore(int processorCount);
  static int getFrequencyScore(int mhz);

  // Name and driver version of each graphics adapter, in the order WMI lists them (texts in the
  // ANSI code page; a property without a value gives an empty text). Initialises COM on the calling
  // thread; a process whose COM security was set before gets no lists. Failures go to standard
  // output and leave the lists as far as they got.
  static void getVideoControllers(std::vector<std::string>& names, std::vector<std::string>& versions);

  // Empties both caches (tests).
  static void resetCachesForTest();
};
