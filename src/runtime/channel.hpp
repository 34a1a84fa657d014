#pragma once
// An unbounded many-senders, one-receiver channel with a receive that can wait with a time limit.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace orbatest::runtime {

namespace detail {
// A FIFO that keeps its storage when it runs empty: a channel that carries one message at a time
// allocates nothing per message once it has held one (a deque frees and allocates a block every
// few messages).
template <class T> class Queue {
public:
    bool empty() const { return head_ == items_.size(); }
    void push_back(T&& value) {
        // Taken values leave moved-from slots at the front; drop them before they pile up in a
        // queue that never runs empty.
        if (head_ >= 64 && head_ * 2 >= items_.size()) {
            items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        items_.push_back(std::move(value));
    }
    // The front value, to be moved out before drop_front(): the receiver moves it straight into
    // what it returns, once.
    T& front() { return items_[head_]; }
    void drop_front() {
        if (++head_ == items_.size()) clear();
    }
    void clear() {
        items_.clear();
        head_ = 0;
    }

private:
    std::vector<T> items_;
    std::size_t head_ = 0;
};

template <class T> struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    Queue<T> queue;
    // Counted without the mutex: copying and dropping a sender (once per test) takes no lock
    // unless it is the last one, which wakes the receiver under the mutex.
    std::atomic<std::size_t> senders = 0;
    bool receiver_alive = true;
};
} // namespace detail

template <class T> class Receiver;

// A sending end; copies are further senders.
template <class T> class Sender {
public:
    Sender(const Sender& other) : state_(other.state_) { add(); }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() {
        if (!state_) return;
        if (state_->senders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        // The receiver checks the count under the mutex before it waits: taking the mutex here
        // means it is either waiting now, and is woken, or has not checked yet.
        std::lock_guard lock(state_->mutex);
        state_->ready.notify_all();
    }

    // Queues `value`; false when the receiver is gone (the value is dropped).
    bool send(const T& value) const { return send(T(value)); }
    bool send(T&& value) const {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(value));
        }
        state_->ready.notify_one();
        return true;
    }

private:
    template <class U> friend std::pair<Sender<U>, Receiver<U>> channel();
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { add(); }
    void add() { state_->senders.fetch_add(1, std::memory_order_relaxed); }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

// Why a receive returned without a value.
enum class RecvError { Timeout, Disconnected };

// The receiving end.
template <class T> class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
    }

    // Waits as long as it takes; Disconnected when the queue is empty and every sender is gone.
    std::variant<T, RecvError> recv() {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take(lock);
    }

    // Waits until `deadline` at most.
    template <class Clock, class Dur>
    std::variant<T, RecvError> recv_deadline(std::chrono::time_point<Clock, Dur> deadline) {
        std::unique_lock lock(state_->mutex);
        if (!state_->ready.wait_until(
                lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; })) {
            return RecvError::Timeout;
        }
        return take(lock);
    }

private:
    template <class U> friend std::pair<Sender<U>, Receiver<U>> channel();
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}

    std::variant<T, RecvError> take(std::unique_lock<std::mutex>&) {
        if (state_->queue.empty()) return RecvError::Disconnected;
        std::variant<T, RecvError> value(std::in_place_index<0>, std::move(state_->queue.front()));
        state_->queue.drop_front();
        return value;
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new channel: its first sender and its receiver.
template <class T> std::pair<Sender<T>, Receiver<T>> channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace orbatest::runtime
