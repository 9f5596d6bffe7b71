// Writing BMP files in the background: a producer queues images (sharing their pixels, never
// copying them) and one worker thread of the writer writes them in order with QelWriteBMP.
//
// The caller must leave a queued image's pixels unchanged until it has been written. A failed
// write is reported on standard output and the worker goes on with the next image, so `Wait`
// always returns and nothing queued later is lost.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "imaging/core/image.h"

class CAsyncImageWriter;

// One queued image.
class CImageToWrite {
public:
    CImageToWrite(const CImageToWrite&) = delete;
    CImageToWrite& operator=(const CImageToWrite&) = delete;
    // Writes the image to its file name as a BMP file, whatever the name's extension.
    void WriteImage();

private:
    friend class CAsyncImageWriter;
    CImageToWrite(const char* name, const QelImage<QelByte>& picture)
        : fileName(name), image(picture) {}
    ~CImageToWrite() = default;

    std::string fileName;
    QelImage<QelByte> image;
    CImageToWrite* next = nullptr;
};

class CAsyncImageWriter {
public:
    // Starts the worker at once.
    CAsyncImageWriter();
    // Returns once every queued image has been written and the worker has ended.
    ~CAsyncImageWriter();
    CAsyncImageWriter(const CAsyncImageWriter&) = delete;
    CAsyncImageWriter& operator=(const CAsyncImageWriter&) = delete;

    // Queues the image (shared, not copied); never waits for the disk.
    void PutImage(const char* fileName, QelImage<QelByte> image);
    // Whether nothing waits in the queue (an image being written does not count).
    bool IsEmptyP();
    // Blocks until everything queued has been written (and, after SetWaitNewImage(true), until
    // a following image has been).
    void Wait();
    // While on, the writer does not count as idle when its queue runs empty; the next PutImage
    // turns it off.
    void SetWaitNewImage(bool on);

private:
    void PushImage(CImageToWrite* item);
    // The next item, or null once stopping with an empty queue.
    CImageToWrite* PopImage();
    void FileWriter();
    static unsigned long ThreadFileWriter(void* writer);

    CImageToWrite* first = nullptr;
    CImageToWrite* last = nullptr;
    // Guards the queue, the flags and the events, which are flags under this lock.
    std::mutex lock;
    bool waitNewImage = false;
    bool imageAvailable = false;
    bool idle = true;
    bool stop = false;
    // An image taken from the queue and not yet written.
    bool writing = false;
    std::condition_variable workChanged;
    std::condition_variable idleChanged;
    std::thread thread;
};

// Queues 600 images of 1920 x 300 pixels under /tmp/imsec%04d.bmp and shows how long queueing
// and writing took.
void PruImageWriter();
