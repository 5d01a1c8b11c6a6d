#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <string>
#include <sys/socket.h>

namespace zorvek::test
{
/** An HTTP server of the tests' own on 127.0.0.1 that gives every connection the same canned
    answer, on a thread of its own, and keeps the request lines it received. Nothing leaves the
    machine. */
class LoopbackHttpServer : private juce::Thread
{
public:
    enum class Mode
    {
        /** The status line, headers and the whole body with its length. */
        answer,
        /** Reads the request and then stays silent. */
        neverAnswer,
        /** A body without a declared length that goes on as fast as the client reads. */
        endlessBody,
        /** A body without a declared length that arrives a byte every 100 ms, forever. */
        tricklingBody
    };

    struct Answer
    {
        Mode mode = Mode::answer;
        juce::String status = "200 OK";
        /** Further header lines, each ending in "\r\n". */
        juce::String headers;
        std::string body;
    };

    explicit LoopbackHttpServer(Answer cannedAnswer)
        : juce::Thread("loopback HTTP")
        , answer(std::move(cannedAnswer))
    {
        listener.createListener(0, "127.0.0.1");
        startThread();
    }

    ~LoopbackHttpServer() override
    {
        signalThreadShouldExit();
        listener.close();
        {
            // Unblocks a write to a client that stopped reading.
            const juce::ScopedLock hold(lock);
            if (client != nullptr)
                client->close();
        }
        stopThread(4000);
    }

    int port() const { return listener.getBoundPort(); }

    juce::String address(const juce::String& path = "/plugin-versions.json") const
    {
        return "http://127.0.0.1:" + juce::String(port()) + path;
    }

    /** The first lines of the requests so far, such as "GET /plugin-versions.json HTTP/1.1". */
    juce::StringArray requestLines() const
    {
        const juce::ScopedLock hold(lock);
        return requests;
    }

private:
    void run() override
    {
        while (!threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> connection(listener.waitForNextConnection());
            if (connection == nullptr)
                return;
            {
                const juce::ScopedLock hold(lock);
                client = connection.get();
            }
            serve(*connection);
            const juce::ScopedLock hold(lock);
            client = nullptr;
        }
    }

    void serve(juce::StreamingSocket& connection)
    {
        juce::String request;
        char buffer[1024];
        while (!request.contains("\r\n\r\n") && connection.waitUntilReady(true, 2000) == 1)
        {
            const int got = connection.read(buffer, sizeof(buffer), false);
            if (got <= 0)
                break;
            request += juce::String::fromUTF8(buffer, got);
        }
        {
            const juce::ScopedLock hold(lock);
            requests.add(request.upToFirstOccurrenceOf("\r\n", false, false));
        }

        // JUCE's read leaves the socket in the mode it read in, here non-blocking, where a send
        // that finds the client's window full fails at once and the answer ends short; it is sent
        // blocking, so a client that reads slowly still gets all of it.
        const int handle = connection.getRawSocketHandle();
        ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);

        // MSG_NOSIGNAL: a client that hangs up mid-body must end the write, not the test process
        // with SIGPIPE, which the socket's own write would raise.
        auto send = [&connection](const std::string& bytes) {
            for (std::size_t done = 0; done < bytes.size();)
            {
                const auto sent = ::send(connection.getRawSocketHandle(),
                                         bytes.data() + done,
                                         bytes.size() - done,
                                         MSG_NOSIGNAL);
                if (sent <= 0)
                    return false;
                done += static_cast<std::size_t>(sent);
            }
            return true;
        };
        const auto head =
            ("HTTP/1.1 " + answer.status + "\r\nConnection: close\r\n" + answer.headers)
                .toStdString();
        switch (answer.mode)
        {
        case Mode::answer:
            send(head + "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n"
                 + answer.body);
            break;
        case Mode::neverAnswer:
            while (!threadShouldExit())
                wait(20);
            break;
        case Mode::endlessBody:
        {
            const std::string chunk(16384, ' ');
            if (send(head + "\r\n"))
                while (!threadShouldExit() && send(chunk))
                {}
            break;
        }
        case Mode::tricklingBody:
            if (send(head + "\r\n"))
                while (!threadShouldExit() && send(" "))
                    wait(100);
            break;
        }
    }

    Answer answer;
    juce::StreamingSocket listener;
    juce::CriticalSection lock;
    juce::StreamingSocket* client = nullptr;
    juce::StringArray requests;
};
} // namespace zorvek::test
