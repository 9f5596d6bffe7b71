// Plug-in interfaces for image acquisition and digital IO, and the loaders that pick a
// plug-in library by name, find its entry point and create the object. The objects belong to
// the caller, who deletes them through the virtual destructor; their libraries stay loaded.
#pragma once

#include <cstdint>

class KvFrameGrabber {
public:
    KvFrameGrabber();
    virtual ~KvFrameGrabber();  // releases the device

    virtual int GetWidth() = 0;     // frame width in pixels
    virtual int GetHeight() = 0;    // frame height in pixels
    virtual int GetChannels() = 0;  // 1 or 3
    // Captures one frame into the caller's buffer as planes of width x height bytes, one plane
    // per channel; non-zero on success.
    virtual int Grab(unsigned char* buffer) = 0;
    // Captures one frame and copies the device's own pixel bytes; non-zero on success.
    virtual int GrabRaw(void* buffer) = 0;
    virtual void Control(std::int32_t argument) = 0;  // device-specific
    virtual const char* GetName() = 0;                // the kind of grabber
};

class KvDigitalIO {
public:
    KvDigitalIO();
    virtual ~KvDigitalIO();  // releases the device

    virtual std::uint32_t Read() = 0;            // the input lines, bit n for line n
    virtual void Write(std::uint32_t bits) = 0;  // sets the output lines
    virtual const char* GetName() = 0;           // the kind of device
};

// The entries that plug-in libraries export (C linkage) under these names.
typedef KvFrameGrabber* (*KvDLLInitFrameGrabberFun)(const char* parameters);
typedef KvDigitalIO* (*KvDLLInitDigitalIOFun)(const char* parameters);

// "NAME:parameters" -> a grabber from the plug-in registered under NAME (case ignored), or null.
// Never throws.
KvFrameGrabber* KvInitFrameGrabber(const char* text);

// The device's plug-in is the library KvDIO<device>; null when it cannot be loaded or refuses
// the parameters. Never throws.
KvDigitalIO* KvInitDigitalIO(const char* device, const char* parameters);
