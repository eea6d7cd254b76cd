#pragma once

// Publishers, subjects, operators, schedulers and observable properties in one include.
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Combine/Core/AnyPublisher.hpp"
#include "Platform/Combine/Core/Conduit.hpp"
#include "Platform/Combine/Core/PublisherBase.hpp"
#include "Platform/Combine/Properties/ObservableProperty.hpp"
#include "Platform/Combine/Publishers/Deferred.hpp"
#include "Platform/Combine/Publishers/Empty.hpp"
#include "Platform/Combine/Publishers/Just.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"
#include "Platform/Combine/Schedulers/ImmediateScheduler.hpp"
#include "Platform/Combine/Subjects/CurrentValueSubject.hpp"
#include "Platform/Combine/Subjects/PassthroughSubject.hpp"
