#include "OrderedParts.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "Concurrently.h"

namespace quorlin::tool {

namespace {

struct Slot {
    CsvBlock block;
    std::exception_ptr error;
    bool made = false;
};

void MakeInto(const std::function<void(std::size_t, CsvBlock&)>& make, std::size_t index, Slot& slot) noexcept
{
    // The part is made in a block of this thread's own (its buffer taken
    // from the slot, for reuse): a block's size changes with every byte, and
    // slots that share a cache line would pass it between the workers.
    CsvBlock block = std::move(slot.block);
    block.Clear();
    slot.error = nullptr;
    try {
        make(index, block);
    } catch (...) {
        slot.error = std::current_exception();
    }
    slot.block = std::move(block);
}

// The parts in flight: part i lives in slot i % window from when a worker
// takes it until it has been written.
class Pipeline {
public:
    Pipeline(std::size_t count, std::size_t window, const std::function<void(std::size_t, CsvBlock&)>& make)
        : count_(count), slots_(window), make_(make)
    {
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    ~Pipeline()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        free_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    void Start(unsigned workers)
    {
        for (unsigned i = 0; i < workers; ++i) {
            try {
                threads_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;   // fewer threads than asked for; with none the writer makes the parts
            }
        }
    }

    void Run(const std::function<void(const CsvBlock&)>& write)
    {
        for (std::size_t i = 0; i < count_; ++i) {
            Slot& slot = slots_[i % slots_.size()];
            if (threads_.empty()) {
                MakeInto(make_, i, slot);
            } else {
                std::unique_lock lock(mutex_);
                made_.wait(lock, [&] { return slot.made; });
            }
            write(slot.block);
            if (slot.error)
                std::rethrow_exception(slot.error);
            {
                std::lock_guard lock(mutex_);
                slot.made = false;
                written_ = i + 1;
            }
            free_.notify_one();   // one slot more for one worker
        }
    }

private:
    void Work()
    {
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(mutex_);
                free_.wait(lock, [&] { return stop_ || next_ >= count_ || next_ < written_ + slots_.size(); });
                if (stop_ || next_ >= count_)
                    return;
                index = next_++;
            }
            Slot& slot = slots_[index % slots_.size()];
            MakeInto(make_, index, slot);
            {
                std::lock_guard lock(mutex_);
                slot.made = true;
            }
            made_.notify_one();
        }
    }

    const std::size_t count_;
    std::vector<Slot> slots_;
    const std::function<void(std::size_t, CsvBlock&)>& make_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable made_, free_;
    std::size_t next_ = 0;      // the next part a worker takes
    std::size_t written_ = 0;   // parts written so far
    bool stop_ = false;
};

} // namespace

void MakeInOrder(std::size_t count, const OrderedPartsOptions& options,
                 const std::function<void(std::size_t, CsvBlock&)>& make,
                 const std::function<void(const CsvBlock&)>& write)
{
    Pipeline pipeline(count, std::max<std::size_t>(options.window, 1), make);
    pipeline.Start(options.workers);
    pipeline.Run(write);
}

unsigned WorkersFor(std::size_t parts, unsigned most)
{
    if (parts < 2)
        return 0;
    const auto available = static_cast<unsigned>(quorlin::tasks::UsableThreads());
    if (available < 2)
        return 0;
    return static_cast<unsigned>(std::min<std::size_t>({available, most, parts}));
}

} // namespace quorlin::tool
