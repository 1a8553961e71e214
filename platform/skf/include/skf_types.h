// Types, structures and result codes of the smart-key (SKF) interface, as the key vendor's SKF
// library and its callers use them. ULONG is 32 bits; handles are pointers; records are packed.
#pragma once

#include <cstdint>

using SKF_ULONG = uint32_t;
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef char CHAR;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef char* LPSTR;
typedef void* HANDLE;
typedef HANDLE DEVHANDLE;
typedef HANDLE HAPPLICATION;
typedef HANDLE HCONTAINER;

#pragma pack(push, 1)
struct VERSION {
  BYTE major;
  BYTE minor;
};

struct DEVINFO {
  VERSION Version;
  CHAR Manufacturer[64];
  CHAR Issuer[64];
  CHAR Label[32];
  CHAR SerialNumber[32];
  VERSION HWVersion;
  VERSION FirmwareVersion;
  ULONG AlgSymCap;
  ULONG AlgAsymCap;
  ULONG AlgHashCap;
  ULONG DevAuthAlgId;
  ULONG TotalSpace;
  ULONG FreeSpace;
  ULONG MaxECCBufferSize;
  ULONG MaxBufferSize;
  BYTE Reserved[64];
};
static_assert(sizeof(DEVINFO) == 294, "device information record");

struct RSAPUBLICKEYBLOB {
  ULONG AlgID;
  ULONG BitLen;
  BYTE Modulus[256];
  BYTE PublicExponent[4];
};

struct RSAPRIVATEKEYBLOB {
  ULONG AlgID;
  ULONG BitLen;
  BYTE Modulus[256];
  BYTE PublicExponent[4];
  BYTE PrivateExponent[256];
  BYTE Prime1[128];
  BYTE Prime2[128];
  BYTE Prime1Exponent[128];
  BYTE Prime2Exponent[128];
  BYTE Coefficient[128];
};

struct ECCPUBLICKEYBLOB {
  ULONG BitLen;
  BYTE XCoordinate[64];
  BYTE YCoordinate[64];
};

struct ECCPRIVATEKEYBLOB {
  ULONG BitLen;
  BYTE PrivateKey[64];
};

struct ECCCIPHERBLOB {
  BYTE XCoordinate[64];
  BYTE YCoordinate[64];
  BYTE HASH[32];
  ULONG CipherLen;
  BYTE Cipher[1];
};

struct ECCSIGNATUREBLOB {
  BYTE r[64];
  BYTE s[64];
};

struct BLOCKCIPHERPARAM {
  BYTE IV[32];
  ULONG IVLen;
  ULONG PaddingType;
  ULONG FeedBitLen;
};

struct ENVELOPEDKEYBLOB {
  ULONG Version;
  ULONG ulSymmAlgID;
  ULONG ulBits;
  BYTE cbEncryptedPriKey[64];
  ECCPUBLICKEYBLOB PubKey;
  ECCCIPHERBLOB ECCCipherBlob;
};

struct FILEATTRIBUTE {
  CHAR FileName[32];
  ULONG FileSize;
  ULONG ReadRights;
  ULONG WriteRights;
};
#pragma pack(pop)

// Result codes.
constexpr ULONG SAR_OK = 0x00000000;                  // success
constexpr ULONG SAR_FAIL = 0x0A000001;                // failure
constexpr ULONG SAR_UNKNOWNERR = 0x0A000002;          // unknown error
constexpr ULONG SAR_NOTSUPPORTYETERR = 0x0A000003;    // function not supported
constexpr ULONG SAR_FILEERR = 0x0A000004;             // file operation failed
constexpr ULONG SAR_INVALIDHANDLEERR = 0x0A000005;    // invalid handle
constexpr ULONG SAR_INVALIDPARAMERR = 0x0A000006;     // invalid parameter
constexpr ULONG SAR_NAMELENERR = 0x0A000009;          // name too long
constexpr ULONG SAR_NOTINITIALIZEERR = 0x0A00000C;    // not initialised
constexpr ULONG SAR_BUFFER_TOO_SMALL = 0x0A000020;    // buffer too small
constexpr ULONG SAR_DEVICE_REMOVED = 0x0A000023;      // device removed
constexpr ULONG SAR_PIN_INCORRECT = 0x0A000024;       // wrong PIN
constexpr ULONG SAR_PIN_LOCKED = 0x0A000025;          // PIN blocked
constexpr ULONG SAR_APPLICATION_EXISTS = 0x0A00002C;  // application exists
constexpr ULONG SAR_USER_NOT_LOGGED_IN = 0x0A00002D;  // user not logged in
constexpr ULONG SAR_APPLICATION_NOT_EXISTS = 0x0A00002E;  // no such application
constexpr ULONG SAR_FILE_ALREADY_EXIST = 0x0A00002F;  // file exists
constexpr ULONG SAR_NO_ROOM = 0x0A000030;             // no room
constexpr ULONG SAR_FILE_NOT_EXIST = 0x0A000031;      // no such file

// Device events of SKF_WaitForDevEvent.
constexpr ULONG SKF_DEV_EVENT_INSERTED = 1;
constexpr ULONG SKF_DEV_EVENT_REMOVED = 2;
