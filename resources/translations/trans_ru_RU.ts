<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="zh_CN">
<context>
    <name>AccountButton</name>
    <message>
        <source>切换账号</source>
        <translation>Сменить
пользователя</translation>
    </message>
    <message>
        <source>修改密码</source>
        <translation>Новый пароль</translation>
    </message>
    <message>
        <source>账号管理</source>
        <translation>Учётные
записи</translation>
    </message>
    <message>
        <source>创建新账号</source>
        <translation>Новая
запись</translation>
    </message>
    <message>
        <source>登出账号</source>
        <translation>Выйти</translation>
    </message>
</context>
<context>
    <name>AccountFaceRecognizeDlg</name>
    <message>
        <source>开始注册</source>
        <translation>Записать</translation>
    </message>
    <message>
        <source>使用密码</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>删除人脸</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>注册中</source>
        <translation>Запись…</translation>
    </message>
    <message>
        <source>人脸识别</source>
        <translation>Лицо</translation>
    </message>
</context>
<context>
    <name>AccountManager</name>
    <message>
        <source>该账号权限不足，请登录其他账号再进行操作</source>
        <translation>У этой учётной записи нет права.
Войдите под другой записью.</translation>
    </message>
    <message>
        <source>管理员未进行人脸注册，
请管理员先通过密码登录进行注册</source>
        <translation>Лицо администратора не внесено:
войдите по паролю и внесите его.</translation>
    </message>
    <message>
        <source>该账号(%1)没有此操作的权限，
请选择其他账号</source>
        <translation>У записи (%1) нет права
на эту операцию.
Выберите другую запись.</translation>
    </message>
    <message>
        <source>请输入厂家参数</source>
        <translation>Пароль производителя</translation>
    </message>
    <message>
        <source>人脸相机通讯失败，现已重新连接</source>
        <translation>Камера лица теряла связь,
связь восстановлена</translation>
    </message>
    <message>
        <source>未识别到人脸</source>
        <translation>Лицо не распознано</translation>
    </message>
    <message>
        <source>识别到多个人脸，多余的人请退出画面</source>
        <translation>Распознано несколько лиц:
лишние, выйдите из кадра</translation>
    </message>
    <message>
        <source>多次识别失败，是否使用密码登录</source>
        <translation>Распознать не удалось.
Войти по паролю?</translation>
    </message>
    <message>
        <source>未识别到对应的账户</source>
        <translation>Учётная запись не найдена</translation>
    </message>
    <message>
        <source>识别到账户（%1）</source>
        <translation>Распознана запись (%1)</translation>
    </message>
    <message>
        <source>未登录</source>
        <translation>Нет входа</translation>
    </message>
    <message>
        <source>厂家</source>
        <translation>Производитель</translation>
    </message>
    <message>
        <source>管理员</source>
        <translation>Администратор</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Оператор</translation>
    </message>
    <message>
        <source>初级管理员</source>
        <translation>Младший администратор</translation>
    </message>
</context>
<context>
    <name>AccountManagerDlg</name>
    <message>
        <source>参数设置</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>功能设置</source>
        <translation>Функции</translation>
    </message>
    <message>
        <source>相机设置</source>
        <translation>Камера</translation>
    </message>
    <message>
        <source>创建新账号</source>
        <translation>Новая
запись</translation>
    </message>
    <message>
        <source>账号</source>
        <translation>Запись</translation>
    </message>
    <message>
        <source>角色</source>
        <translation>Роль</translation>
    </message>
    <message>
        <source>最后登录时间</source>
        <translation>Последний вход</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Действия</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>编辑账号</source>
        <translation>Изменить</translation>
    </message>
    <message>
        <source>人脸信息</source>
        <translation>Лицо</translation>
    </message>
    <message>
        <source>权限设置</source>
        <translation>Права</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>确定要删除该账号吗？</source>
        <translation>Удалить эту запись?</translation>
    </message>
    <message>
        <source>未识别到相机，请切换登录方式</source>
        <translation>Камера не найдена,
выберите другой способ входа</translation>
    </message>
    <message>
        <source>确定要删除该账号人脸数据吗？</source>
        <translation>Удалить данные лица
этой записи?</translation>
    </message>
    <message>
        <source>未识别到相机，无法设置</source>
        <translation>Камера не найдена,
настроить нельзя</translation>
    </message>
</context>
<context>
    <name>AccountPassWordDlg</name>
    <message>
        <source>请输入密码！</source>
        <translation>Введите пароль!</translation>
    </message>
    <message>
        <source>账号</source>
        <translation>Запись</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>ПИН</translation>
    </message>
</context>
<context>
    <name>AccountStaticPasswordDlg</name>
    <message>
        <source>请输入密码！</source>
        <translation>Введите пароль!</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>ПИН</translation>
    </message>
    <message>
        <source>密码错误，请重新输入</source>
        <translation>Неверный пароль</translation>
    </message>
</context>
<context>
    <name>AlarmWidget</name>
    <message>
        <source>自动切换模板</source>
        <translation>Автосмена шаблона</translation>
    </message>
    <message>
        <source>忽略报警点</source>
        <translation>Игнор. точки</translation>
    </message>
    <message>
        <source>加入模板</source>
        <translation>В шаблоны</translation>
    </message>
    <message>
        <source>通过</source>
        <translation>Пропустить</translation>
    </message>
    <message>
        <source>重新检测</source>
        <translation>Перепроверка</translation>
    </message>
</context>
<context>
    <name>BaseCustomPlot</name>
    <message>
        <source>温度°C</source>
        <translation>Температура °C</translation>
    </message>
    <message>
        <source>实时</source>
        <translation>Онлайн</translation>
    </message>
    <message>
        <source>还原</source>
        <translation>Сброс</translation>
    </message>
    <message>
        <source>相机:%1_检测:%2_区域:%3</source>
        <translation>Кам:%1_Пров:%2_Обл:%3</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>相机:0_没有检测_区域:0</source>
        <translation>Кам:0_нет проверок_Обл:0</translation>
    </message>
    <message>
        <source>日期:%1
温度:%2</source>
        <translation>Дата:%1
Темп.:%2</translation>
    </message>
</context>
<context>
    <name>BaseTemperatureCharDialog</name>
    <message>
        <source>温度波形图</source>
        <translation>График температуры</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>Все</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Найти</translation>
    </message>
    <message>
        <source>分钟</source>
        <translation>мин</translation>
    </message>
    <message>
        <source>导出数据</source>
        <translation>Экспорт</translation>
    </message>
    <message>
        <source>相机号</source>
        <translation>Кам.</translation>
    </message>
    <message>
        <source>检测号</source>
        <translation>Пров.</translation>
    </message>
    <message>
        <source>区域号</source>
        <translation>Обл.</translation>
    </message>
    <message>
        <source>日期时间</source>
        <translation>Период</translation>
    </message>
    <message>
        <source>定时记录</source>
        <translation>Запись</translation>
    </message>
    <message>
        <source>时间检索不能为空</source>
        <translation>Укажите период поиска</translation>
    </message>
    <message>
        <source>定时记录最多%1分钟</source>
        <translation>Период записи —
не более %1 мин</translation>
    </message>
    <message>
        <source>定时记录时间保存失败</source>
        <translation>Период записи
не сохранён</translation>
    </message>
    <message>
        <source>上一个导出任务未完成</source>
        <translation>Предыдущий экспорт
ещё не завершён</translation>
    </message>
    <message>
        <source>确定要导出吗</source>
        <translation>Экспортировать?</translation>
    </message>
    <message>
        <source>导出完成</source>
        <translation>Экспорт завершён</translation>
    </message>
    <message>
        <source>导出失败</source>
        <translation>Ошибка экспорта</translation>
    </message>
</context>
<context>
    <name>CComp_DialogFrame</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CComp_ProgressDialog</name>
    <message>
        <source>please wait...</source>
        <translation>Пожалуйста, подождите...</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>CameraParamDlg</name>
    <message>
        <source>亮度</source>
        <translation>Яркость</translation>
    </message>
    <message>
        <source>增益</source>
        <translation>Усил.</translation>
    </message>
    <message>
        <source>清晰度</source>
        <translation>Резкость</translation>
    </message>
    <message>
        <source>真实度</source>
        <translation>Контр.</translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation>Гамма</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>CammerSingleton</name>
    <message>
        <source>颜色斑点</source>
        <translation>Цв. пятна</translation>
    </message>
    <message>
        <source>AI缺陷</source>
        <translation>ИИ-дефект</translation>
    </message>
    <message>
        <source>温度检测</source>
        <translation>Темп-ра</translation>
    </message>
    <message>
        <source>最小面积</source>
        <translation>Мин. площадь</translation>
    </message>
    <message>
        <source>最大面积</source>
        <translation>Макс. площадь</translation>
    </message>
    <message>
        <source>最小灰度</source>
        <translation>Мин. яркость</translation>
    </message>
    <message>
        <source>最大灰度</source>
        <translation>Макс. яркость</translation>
    </message>
    <message>
        <source>灵敏度</source>
        <translation>Чувствит.</translation>
    </message>
    <message>
        <source>报警面积</source>
        <translation>Площ. тревоги</translation>
    </message>
    <message>
        <source>过滤尺寸</source>
        <translation>Размер фильтра</translation>
    </message>
    <message>
        <source>%1次检测</source>
        <translation>Проверка %1</translation>
    </message>
    <message>
        <source>成品检测</source>
        <translation>Изделие</translation>
    </message>
    <message>
        <source>模腔检测</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>确定要同步%1参数到%2吗？</source>
        <translation>Скопировать параметры «%1» в «%2»?</translation>
    </message>
</context>
<context>
    <name>CammerWidget</name>
    <message>
        <source>重新检测NG</source>
        <translation>Повт. контроль: NG</translation>
    </message>
    <message>
        <source>手动抓拍NG</source>
        <translation>Ручной снимок: NG</translation>
    </message>
    <message>
        <source>手动抓拍OK</source>
        <translation>Ручной снимок: OK</translation>
    </message>
    <message>
        <source>注意：温度检测算法最多有10个顶点！</source>
        <translation>Внимание: зона температуры
может иметь не более 10 вершин!</translation>
    </message>
    <message>
        <source>%1图片数 %2 / %3</source>
        <translation>Снимки %1 %2 / %3</translation>
    </message>
    <message>
        <source> 当前CCD连接失败,
请检查连线及相机连接!</source>
        <translation> Нет связи с CCD-камерой,
проверьте кабели и подключение камеры!</translation>
    </message>
    <message>
        <source>双击结束</source>
        <translation>Двойное касание — завершить</translation>
    </message>
    <message>
        <source>模板 设定中</source>
        <translation>Настройка шаблона</translation>
    </message>
    <message>
        <source>%1次重检中</source>
        <translation>Повтор %1</translation>
    </message>
    <message>
        <source>等待中</source>
        <translation>Ожидание</translation>
    </message>
    <message>
        <source>取样完</source>
        <translation>Собрано</translation>
    </message>
    <message>
        <source>%1号相机 %2%3</source>
        <translation>Камера %1 %2 %3</translation>
    </message>
    <message>
        <source>颜色：</source>
        <translation>Цвет: </translation>
    </message>
</context>
<context>
    <name>ChannelFiles</name>
    <message>
        <source>磁盘繁忙，模板未保存，
仍使用原模板，
请稍后再试！</source>
        <translation>Диск занят, шаблон не
сохранён, используется
прежний. Повторите позже!</translation>
    </message>
</context>
<context>
    <name>ControlPort</name>
    <message>
        <source>输入%1</source>
        <translation>Вход %1</translation>
    </message>
    <message>
        <source>输出%1</source>
        <translation>Выход %1</translation>
    </message>
    <message>
        <source>闭合</source>
        <translation>замкнут</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>разомкнут</translation>
    </message>
    <message>
        <source>%1由%2转为%3，%2的持续时间为%4秒</source>
        <translation>%1: %2 → %3, длительность «%2» %4 с</translation>
    </message>
</context>
<context>
    <name>DateSeletDialog</name>
    <message>
        <source>时间：</source>
        <translation>Период:</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Свой</translation>
    </message>
    <message>
        <source>1天</source>
        <translation>1 день</translation>
    </message>
    <message>
        <source>7天</source>
        <translation>7 дней</translation>
    </message>
    <message>
        <source>1个月</source>
        <translation>1 мес.</translation>
    </message>
    <message>
        <source>6个月</source>
        <translation>6 мес.</translation>
    </message>
    <message>
        <source>1年</source>
        <translation>1 год</translation>
    </message>
    <message>
        <source>开始时间</source>
        <translation>Начало</translation>
    </message>
    <message>
        <source>结束时间</source>
        <translation>Конец</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>DateTimeLineEdit</name>
    <message>
        <source>选择日期和时间</source>
        <translation>Выберите дату и время</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>DrawROIWidget</name>
    <message>
        <source>结束画四边形</source>
        <translation>Завершить
четырёхуг.</translation>
    </message>
    <message>
        <source>结束画圆形</source>
        <translation>Завершить
круг</translation>
    </message>
    <message>
        <source>结束手势区域</source>
        <translation>Завершить
от руки</translation>
    </message>
    <message>
        <source>结束区域复制</source>
        <translation>Завершить
копир.</translation>
    </message>
    <message>
        <source>颜色斑点</source>
        <translation>Цв. пятна</translation>
    </message>
    <message>
        <source>复检%1次后通过</source>
        <translation>Пройдено после %1 перепроверок</translation>
    </message>
    <message>
        <source>信号复检%1次NG</source>
        <translation>Перепроверка %1: NG</translation>
    </message>
    <message>
        <source>复检报警</source>
        <translation> тревога перепроверки</translation>
    </message>
    <message>
        <source>警告：该次检测没有启用！</source>
        <translation>Предупреждение: эта проверка
не включена!</translation>
    </message>
</context>
<context>
    <name>EditAutoFocusBox</name>
    <message>
        <source>缩小</source>
        <translation>Уменьшить</translation>
    </message>
    <message>
        <source>放大</source>
        <translation>Увеличить</translation>
    </message>
</context>
<context>
    <name>ExportDataSelectDlg</name>
    <message>
        <source>导出</source>
        <translation>Экспорт</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>未选择要导出的文件，请重新选择</source>
        <translation>Не выбраны данные для экспорта,
выберите снова</translation>
    </message>
</context>
<context>
    <name>FeatureParamDlg</name>
    <message>
        <source>启用人脸识别</source>
        <translation>Вход по лицу</translation>
    </message>
    <message>
        <source>启用密码</source>
        <translation>Вход по паролю</translation>
    </message>
    <message>
        <source>不检测此模密码保护</source>
        <translation>Пароль на пропуск этой формы</translation>
    </message>
    <message>
        <source>添加为模板密码保护</source>
        <translation>Пароль на добавление шаблона</translation>
    </message>
    <message>
        <source>停止检测密码保护</source>
        <translation>Пароль на остановку контроля</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>参数设置错误，需要人脸
识别与密码至少选择一种</source>
        <translation>Ошибка: выберите вход по лицу,
по паролю или оба</translation>
    </message>
</context>
<context>
    <name>IOSpecialFeaturesDialog</name>
    <message>
        <source>厂家参数</source>
        <translation>Заводские параметры</translation>
    </message>
    <message>
        <source>开始检测后忽略的周期数</source>
        <translation>Пропуск циклов при пуске</translation>
    </message>
    <message>
        <source>停止检测后达到触发次数后提示</source>
        <translation>Сигнал: запуски в стопе</translation>
    </message>
    <message>
        <source>模腔检测OK达到次数后报警提示</source>
        <translation>Тревога после OK полости</translation>
    </message>
    <message>
        <source>屏蔽顶针信号的周期数</source>
        <translation>Циклы без толкателя</translation>
    </message>
    <message>
        <source>成品NG时，开关安全门后直接跳过，并复检模腔</source>
        <translation>При NG изделия пропуск после открытия и
закрытия двери, затем перепроверка полости</translation>
    </message>
    <message>
        <source>模腔NG时输出，并定时解除</source>
        <translation>NG полости:
выход по таймеру</translation>
    </message>
    <message>
        <source>先开安全门才能解除警报</source>
        <translation>Сброс тревоги
после двери</translation>
    </message>
    <message>
        <source>不检测此模信号解除</source>
        <translation>Сброс сигналом
пропуска</translation>
    </message>
    <message>
        <source>安全门开/关</source>
        <translation>Дверь откр./закр.</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>IOStatusWidget</name>
    <message>
        <source>周期 %1 秒
</source>
        <translation>Цикл %1 с
</translation>
    </message>
</context>
<context>
    <name>IndexButton</name>
    <message>
        <source>温度波形图</source>
        <translation>График темп.</translation>
    </message>
    <message>
        <source>抓拍</source>
        <translation>Снять</translation>
    </message>
    <message>
        <source>连续采集</source>
        <translation>Непрерывно</translation>
    </message>
    <message>
        <source>外部触发</source>
        <translation>Внешн. запуск</translation>
    </message>
</context>
<context>
    <name>InternalParamWidget</name>
    <message>
        <source>缺陷检测：灵敏度</source>
        <translation>Дефекты: чувствительность</translation>
    </message>
    <message>
        <source>默认值</source>
        <translation>По умолчанию</translation>
    </message>
    <message>
        <source>最小值</source>
        <translation>Минимум</translation>
    </message>
    <message>
        <source>最大值</source>
        <translation>Максимум</translation>
    </message>
    <message>
        <source>缺陷检测：报警面积</source>
        <translation>Дефекты: площадь тревоги</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>灵敏度设置出错，请重新设置</source>
        <translation>Неверная чувствительность,
задайте снова</translation>
    </message>
    <message>
        <source>报警面积设置出错，请重新设置</source>
        <translation>Неверная площадь тревоги,
задайте снова</translation>
    </message>
</context>
<context>
    <name>LoginSelectDlg</name>
    <message>
        <source>请验证人脸或输入密码登录</source>
        <translation>Войдите по лицу
или по паролю</translation>
    </message>
    <message>
        <source>人脸</source>
        <translation>Лицо</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>ПИН</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Выход</translation>
    </message>
</context>
<context>
    <name>ModifyAccountDlg</name>
    <message>
        <source>请输入密码！</source>
        <translation>Введите пароль!</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>ПИН</translation>
    </message>
    <message>
        <source>确认密码</source>
        <translation>Повтор</translation>
    </message>
    <message>
        <source>两次输入的密码不一致，
请确认并重新输入</source>
        <translation>Пароли не совпадают,
проверьте и введите снова</translation>
    </message>
    <message>
        <source>密码不能为空，请输入</source>
        <translation>Пароль не может быть пустым</translation>
    </message>
</context>
<context>
    <name>ModifyPasswordDlg</name>
    <message>
        <source>请输入密码！</source>
        <translation>Введите пароль!</translation>
    </message>
    <message>
        <source>请输入原密码！</source>
        <translation>Введите старый пароль!</translation>
    </message>
    <message>
        <source>原密码</source>
        <translation>Старый</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>ПИН</translation>
    </message>
    <message>
        <source>确认密码</source>
        <translation>Повтор</translation>
    </message>
    <message>
        <source>两次输入的密码不一致，
请确认并重新输入</source>
        <translation>Пароли не совпадают,
проверьте и введите снова</translation>
    </message>
    <message>
        <source>密码不能为空，请输入</source>
        <translation>Пароль не может быть пустым</translation>
    </message>
</context>
<context>
    <name>NetworkManager</name>
    <message>
        <source>无法找到网卡信息 请联系开发人员!!</source>
        <translation>Сетевые карты не найдены. Обратитесь к разработчику!</translation>
    </message>
</context>
<context>
    <name>NetworkSettingDialog</name>
    <message>
        <source>取消</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>是否开启API接口功能</source>
        <translation>Включить API</translation>
    </message>
</context>
<context>
    <name>Network_CardItem</name>
    <message>
        <source>优先启用</source>
        <translation>Приоритет</translation>
    </message>
</context>
<context>
    <name>Network_CardItem_SetDia</name>
    <message>
        <source>网卡设置</source>
        <translation>Сетевая карта</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>wifi名称:</source>
        <translation>Имя wifi:</translation>
    </message>
    <message>
        <source>优先</source>
        <translation>Приоритет</translation>
    </message>
</context>
<context>
    <name>NewAccountDlg</name>
    <message>
        <source>请输入密码！</source>
        <translation>Введите пароль!</translation>
    </message>
    <message>
        <source>请输入账号名称！</source>
        <translation>Введите имя записи!</translation>
    </message>
    <message>
        <source>账号</source>
        <translation>Запись</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>ПИН</translation>
    </message>
    <message>
        <source>确认密码</source>
        <translation>Повтор</translation>
    </message>
    <message>
        <source>账号不能为空，请输入</source>
        <translation>Введите имя записи</translation>
    </message>
    <message>
        <source>该账号已经存在，请重新输入</source>
        <translation>Такая запись уже есть,
введите другое имя</translation>
    </message>
    <message>
        <source>两次输入的密码不一致，
请确认并重新输入</source>
        <translation>Пароли не совпадают,
проверьте и введите снова</translation>
    </message>
    <message>
        <source>密码不能为空，请输入</source>
        <translation>Пароль не может быть пустым</translation>
    </message>
</context>
<context>
    <name>NumCharInput</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>ParameterManager</name>
    <message>
        <source>系统参数文件无法还原，已使用
出厂参数，请还原参数组
或联系供应商！</source>
        <translation>Параметры не восстановлены,
действуют заводские. Верните
группу или обратитесь к поставщику!</translation>
    </message>
</context>
<context>
    <name>PermissionSettingDlg</name>
    <message>
        <source>权限设置--%1</source>
        <translation>Права: %1</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>系统未检测到相机，请检查连线及相机！
是否确认进入系统？</source>
        <translation>Нет камер, проверьте подключение!
Войти в систему?</translation>
    </message>
    <message>
        <source>系统检测相机数量增加，
是否重新启动确认变更？</source>
        <translation>Обнаружено больше камер.
Перезапустить, чтобы применить?</translation>
    </message>
    <message>
        <source>系统检测到相机数量减少，请排查原因！
是否确认进入系统？</source>
        <translation>Камер меньше, найдите причину!
Войти в систему?</translation>
    </message>
    <message>
        <source>系统检测到当前相机已被更换，
是否重新启动进行加载？</source>
        <translation>Обнаружена замена камеры.
Перезапустить для её загрузки?</translation>
    </message>
    <message>
        <source>配置网卡中...</source>
        <translation>Настройка сетевых карт...</translation>
    </message>
    <message>
        <source>等待相机开启...</source>
        <translation>Ожидание камер...</translation>
    </message>
    <message>
        <source>相机等待完毕...</source>
        <translation>Ожидание камер завершено...</translation>
    </message>
    <message>
        <source>加载应用程序...</source>
        <translation>Загрузка приложения...</translation>
    </message>
    <message>
        <source>可查看人脸等信息</source>
        <translation>Есть фото лица</translation>
    </message>
    <message>
        <source>模块权限</source>
        <translation>Права модулей</translation>
    </message>
    <message>
        <source>输入输出</source>
        <translation>Ввод/вывод</translation>
    </message>
    <message>
        <source>高级参数</source>
        <translation>Доп. парам.</translation>
    </message>
    <message>
        <source>新建账户</source>
        <translation>Новая запись</translation>
    </message>
    <message>
        <source>网络参数</source>
        <translation>Парам. сети</translation>
    </message>
    <message>
        <source>操作权限</source>
        <translation>Права операций</translation>
    </message>
    <message>
        <source>添加为模板</source>
        <translation>В шаблоны</translation>
    </message>
    <message>
        <source>不检测此模</source>
        <translation>Пропуск цикла</translation>
    </message>
    <message>
        <source>重新取样</source>
        <translation>Пересъёмка</translation>
    </message>
    <message>
        <source>停止检测</source>
        <translation>Стоп контроля</translation>
    </message>
    <message>
        <source>删除模板</source>
        <translation>Удал. шаблон</translation>
    </message>
    <message>
        <source>设置权限</source>
        <translation>Права настроек</translation>
    </message>
    <message>
        <source>系统参数</source>
        <translation>Парам. сист.</translation>
    </message>
    <message>
        <source>区域设置</source>
        <translation>Области</translation>
    </message>
    <message>
        <source>厂家权限</source>
        <translation>Права производителя</translation>
    </message>
    <message>
        <source>特殊功能</source>
        <translation>Особые функции</translation>
    </message>
</context>
<context>
    <name>QWidget</name>
    <message>
        <source>复检时不检测OK相机</source>
        <translation>Не проверять OK-камеры при перепроверке</translation>
    </message>
    <message>
        <source>缺陷检测边缘忽略</source>
        <translation>Игнорировать края при поиске дефектов</translation>
    </message>
    <message>
        <source>操作参数时启用人脸抓拍</source>
        <translation>Фото лица при изменении параметров</translation>
    </message>
    <message>
        <source>网络异常无法访问</source>
        <translation>Ошибка сети: сервер недоступен</translation>
    </message>
    <message>
        <source>温度范围</source>
        <translation>Диапазон t°</translation>
    </message>
    <message>
        <source>距离</source>
        <translation>Расстояние</translation>
    </message>
    <message>
        <source>此设备不支持AI算法功能，
如有需求，请联系公司进行升级！</source>
        <translation>Устройство не поддерживает
алгоритм ИИ. При необходимости
обратитесь к нам за обновлением!</translation>
    </message>
    <message>
        <source>所有相机都未启用，
请至少启用一个相机</source>
        <translation>Ни одна камера не включена,
включите хотя бы одну!</translation>
    </message>
    <message>
        <source>重检延时</source>
        <translation>Задержка повт.</translation>
    </message>
    <message>
        <source>白平衡</source>
        <translation>Баланс белого</translation>
    </message>
    <message>
        <source>锐化</source>
        <translation>Резкость</translation>
    </message>
    <message>
        <source>对比度</source>
        <translation>Контраст</translation>
    </message>
    <message>
        <source>饱和度</source>
        <translation>Насыщенность</translation>
    </message>
    <message>
        <source>3D降噪</source>
        <translation>3D-шумопод.</translation>
    </message>
    <message>
        <source>颜色斑点算法</source>
        <translation>Алгоритм цветных пятен</translation>
    </message>
    <message>
        <source>AI缺陷算法</source>
        <translation>Алгоритм дефектов ИИ</translation>
    </message>
    <message>
        <source>温度检测算法</source>
        <translation>Алгоритм температуры</translation>
    </message>
    <message>
        <source>2D降噪</source>
        <translation>2D-шумоподавление</translation>
    </message>
    <message>
        <source>缺陷算法默认值</source>
        <translation>Умолч. дефектов</translation>
    </message>
    <message>
        <source>复检延时</source>
        <translation>Задержка перепров.</translation>
    </message>
    <message>
        <source>干扰屏蔽</source>
        <translation>Фильтр помех</translation>
    </message>
    <message>
        <source>  取代</source>
        <translation>  Замена</translation>
    </message>
    <message>
        <source>  同步</source>
        <translation>  Синхр.</translation>
    </message>
    <message>
        <source>成品检测NG时不输出顶针，报警不停机</source>
        <translation>NG изделия: без выталкивателя, авария без останова</translation>
    </message>
    <message>
        <source>成品模腔OK和NG时各输出脉冲</source>
        <translation>Импульс при OK и NG изделия и формы</translation>
    </message>
    <message>
        <source>合模时切断顶针输出</source>
        <translation>Откл. выталк. при смыкании</translation>
    </message>
    <message>
        <source>停止检测时禁止顶针</source>
        <translation>Запрет выталк. при стопе контроля</translation>
    </message>
    <message>
        <source>输入信号复位重检</source>
        <translation>Перепроверка при сбросе входа</translation>
    </message>
    <message>
        <source>停止检测切断输出4</source>
        <translation>Откл. выход 4 при стопе контроля</translation>
    </message>
    <message>
        <source>NG时警报声音不输出</source>
        <translation>Без звука аварии при NG</translation>
    </message>
    <message>
        <source>安全门触发模腔检测</source>
        <translation>Защ. дверь запускает контроль формы</translation>
    </message>
    <message>
        <source>连续采集定时检测</source>
        <translation>Контроль по таймеру при съёмке</translation>
    </message>
    <message>
        <source>检测信号分离</source>
        <translation>Раздельные сигналы контроля</translation>
    </message>
    <message>
        <source>厂家参数</source>
        <translation>Заводские параметры</translation>
    </message>
    <message>
        <source>存图设置</source>
        <translation>Сохр. снимков</translation>
    </message>
    <message>
        <source>忽略面积</source>
        <translation>Игнор. площадь</translation>
    </message>
    <message>
        <source>可修改特殊参数</source>
        <translation>Изменять особые параметры</translation>
    </message>
    <message>
        <source>成品模板为NG图</source>
        <translation>Шаблоны изделия из NG-снимков</translation>
    </message>
    <message>
        <source>图像放大缩小</source>
        <translation>Масштаб изображения</translation>
    </message>
    <message>
        <source>一键添加所有相机模板</source>
        <translation>Шаблоны всех камер одной кнопкой</translation>
    </message>
    <message>
        <source>显示网格线</source>
        <translation>Показать сетку</translation>
    </message>
    <message>
        <source>模腔模板为NG图</source>
        <translation>Шаблоны формы из NG</translation>
    </message>
    <message>
        <source>连续画区域</source>
        <translation>Области подряд</translation>
    </message>
    <message>
        <source>四边形替代矩形</source>
        <translation>Четырёхуг. вместо прямоуг.</translation>
    </message>
    <message>
        <source>结果统计</source>
        <translation>Статистика результатов</translation>
    </message>
    <message>
        <source>温度波形图</source>
        <translation>График темп.</translation>
    </message>
    <message>
        <source>硬件信息</source>
        <translation>Оборудование</translation>
    </message>
    <message>
        <source>选择投影数据文件目录</source>
        <translation>Выбор пакета обновления</translation>
    </message>
    <message>
        <source>更新包(*.[r,t]ar* *.zip)</source>
        <translation>Пакеты обновления (*.[r,t]ar* *.zip)</translation>
    </message>
</context>
<context>
    <name>RecordInfoDialog</name>
    <message>
        <source>退出</source>
        <translation>Выход</translation>
    </message>
</context>
<context>
    <name>RoiParaPanel</name>
    <message>
        <source>红色最大</source>
        <translation>Кр. до</translation>
    </message>
    <message>
        <source>绿色最大</source>
        <translation>Зел. до</translation>
    </message>
    <message>
        <source>蓝色最大</source>
        <translation>Син. до</translation>
    </message>
    <message>
        <source>面积最大</source>
        <translation>Пл. до</translation>
    </message>
    <message>
        <source>缩小倍数</source>
        <translation>Сжатие</translation>
    </message>
    <message>
        <source>红色最小</source>
        <translation>Кр. от</translation>
    </message>
    <message>
        <source>绿色最小</source>
        <translation>Зел. от</translation>
    </message>
    <message>
        <source>蓝色最小</source>
        <translation>Син. от</translation>
    </message>
    <message>
        <source>面积最小</source>
        <translation>Пл. от</translation>
    </message>
    <message>
        <source>相似度</source>
        <translation>Сходст.</translation>
    </message>
    <message>
        <source>报警面积</source>
        <translation>Площ.</translation>
    </message>
    <message>
        <source>最小尺寸</source>
        <translation>Разм. от</translation>
    </message>
    <message>
        <source>同步参数</source>
        <translation>Синхр.
параметры</translation>
    </message>
    <message>
        <source>隐藏</source>
        <translation>Скрыть</translation>
    </message>
    <message>
        <source>微调</source>
        <translation>Подстройка</translation>
    </message>
    <message>
        <source>同步至
%1</source>
        <translation>Синхр. в
%1</translation>
    </message>
</context>
<context>
    <name>RollingBoxY</name>
    <message>
        <source>时</source>
        <translation>ч</translation>
    </message>
    <message>
        <source>分</source>
        <translation>м</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>с</translation>
    </message>
</context>
<context>
    <name>SaveImageSettingDailog</name>
    <message>
        <source>储存天数</source>
        <translation>Дней хранения</translation>
    </message>
    <message>
        <source>启用磁盘存储图片记录</source>
        <translation>Сохранять снимки на диск</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>Slider</name>
    <message>
        <source>+ 1</source>
        <translation>+ 1</translation>
    </message>
    <message>
        <source>- 1</source>
        <translation>- 1</translation>
    </message>
</context>
<context>
    <name>SpecialFeaturesDialog</name>
    <message>
        <source>外触发并报警停机时，切换为实时图像</source>
        <translation>Живое изображение при останове по тревоге (внешний запуск)</translation>
    </message>
    <message>
        <source>连续复制区域</source>
        <translation>Копировать области подряд</translation>
    </message>
    <message>
        <source>多边形起始点不连接</source>
        <translation>Не замыкать многоугольник</translation>
    </message>
    <message>
        <source>不显示NG数</source>
        <translation>Скрыть число NG</translation>
    </message>
    <message>
        <source>显示采集模式切换按钮</source>
        <translation>Кнопка режима съёмки</translation>
    </message>
    <message>
        <source>显示忽略报警点</source>
        <translation>Показать игнорируемые точки</translation>
    </message>
    <message>
        <source>不启用相机</source>
        <translation>Отключение камер</translation>
    </message>
    <message>
        <source>相机单独取样</source>
        <translation>Образцы по одной камере</translation>
    </message>
    <message>
        <source>全部保存为测试图片</source>
        <translation>Сохранять всё как тестовые</translation>
    </message>
    <message>
        <source>相机掉线优化</source>
        <translation>Обработка потери камеры</translation>
    </message>
    <message>
        <source>不启用不检测此模</source>
        <translation>Скрыть «Пропуск формы»</translation>
    </message>
    <message>
        <source>不启用加为模板</source>
        <translation>Скрыть «В шаблоны»</translation>
    </message>
    <message>
        <source>不启用实时↔模板</source>
        <translation>Скрыть «Живое ↔ Шаблон»</translation>
    </message>
    <message>
        <source>厂家参数</source>
        <translation>Заводские параметры</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>SplashFrame</name>
    <message>
        <source>程序加载中..</source>
        <translation>Загрузка программы..</translation>
    </message>
</context>
<context>
    <name>StatisticsWidget</name>
    <message>
        <source>到</source>
        <translation>по</translation>
    </message>
    <message>
        <source>早班: 从</source>
        <translation>Утро: с</translation>
    </message>
    <message>
        <source>晚班: 从</source>
        <translation>Ночь: с</translation>
    </message>
    <message>
        <source>开始生产统计数据导出
导出进度可在主界面右下角查看</source>
        <translation>Экспорт статистики начат,
ход показан внизу справа
на главном экране</translation>
    </message>
</context>
<context>
    <name>TemperatureData</name>
    <message>
        <source>找不到U盘，是否插入U盘重试？</source>
        <translation>USB-накопитель не найден.
Вставить его и повторить?</translation>
    </message>
</context>
<context>
    <name>ValueParamDlg</name>
    <message>
        <source>启用人脸识别</source>
        <translation>Вход по лицу</translation>
    </message>
    <message>
        <source>启用密码</source>
        <translation>Вход по паролю</translation>
    </message>
    <message>
        <source>自动登出</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>с</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>参数设置</source>
        <translation>Настройки</translation>
    </message>
</context>
<context>
    <name>VersionDownloadDialog</name>
    <message>
        <source>退出</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>上一页</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>Далее</translation>
    </message>
    <message>
        <source>是否开始下载该版本?</source>
        <translation>Загрузить эту версию?</translation>
    </message>
    <message>
        <source>下载中...</source>
        <translation>Загрузка...</translation>
    </message>
    <message>
        <source>下载成功
重启后自动更新</source>
        <translation>Загрузка завершена
Обновится после перезапуска</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>Ошибка загрузки</translation>
    </message>
    <message>
        <source>版本库</source>
        <translation>Версии ПО</translation>
    </message>
</context>
<context>
    <name>WaitDialog</name>
    <message>
        <source>请稍候</source>
        <translation>Подождите</translation>
    </message>
</context>
<context>
    <name>WizardParaWidget</name>
    <message>
        <source>记录内容</source>
        <translation>Журнал</translation>
    </message>
    <message>
        <source>运行记录</source>
        <translation>Работа</translation>
    </message>
    <message>
        <source>IO记录</source>
        <translation>Входы/выходы</translation>
    </message>
    <message>
        <source>查看信息</source>
        <translation>Подробно</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>Пользователь</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Примечание</translation>
    </message>
    <message>
        <source>正在导出</source>
        <translation>Идёт экспорт</translation>
    </message>
    <message>
        <source>开始数据导出,
导出进度可在主界面右下角查看</source>
        <translation>Экспорт данных начат,
ход показан внизу справа
на главном экране</translation>
    </message>
    <message>
        <source>U盘已拔出，导出未完成</source>
        <translation>USB-накопитель извлечён,
экспорт не завершён</translation>
    </message>
    <message>
        <source>导出失败，部分文件未能复制</source>
        <translation>Ошибка экспорта:
часть файлов не скопирована</translation>
    </message>
</context>
<context>
    <name>ZoReDavoro</name>
    <message>
        <source>加载界面中...</source>
        <translation>Загрузка интерфейса...</translation>
    </message>
    <message>
        <source>加载记录...</source>
        <translation>Загрузка записей...</translation>
    </message>
    <message>
        <source>配置通讯</source>
        <translation>Настройка связи</translation>
    </message>
    <message>
        <source>相机打开失败，请检查连线！</source>
        <translation>Не удалось открыть камеру,
проверьте подключение!</translation>
    </message>
    <message>
        <source>模式: </source>
        <translation>Режим: </translation>
    </message>
    <message>
        <source>全部文件</source>
        <translation>Все файлы</translation>
    </message>
    <message>
        <source>测试图</source>
        <translation>Тестовые снимки</translation>
    </message>
    <message>
        <source>模板图</source>
        <translation>Снимки шаблонов</translation>
    </message>
    <message>
        <source>OK警报图</source>
        <translation>Снимки тревог OK</translation>
    </message>
    <message>
        <source>NG警报图</source>
        <translation>Снимки тревог NG</translation>
    </message>
    <message>
        <source>操作记录</source>
        <translation>Записи операций</translation>
    </message>
    <message>
        <source>日志</source>
        <translation>Журналы</translation>
    </message>
    <message>
        <source>生产统计导出中%1%</source>
        <translation>Экспорт стат. %1%</translation>
    </message>
    <message>
        <source>数据导出中</source>
        <translation>Экспорт данных</translation>
    </message>
    <message>
        <source>存图磁盘已经插入</source>
        <translation>Диск хранения изображений подключён</translation>
    </message>
    <message>
        <source>警告：存图磁盘已拔出或是
接触不良，请确认！</source>
        <translation>Внимание: диск хранения
изображений извлечён или
плохо подключён, проверьте!</translation>
    </message>
    <message>
        <source>存图磁盘已拔出或是接触不良</source>
        <translation>Диск хранения изображений извлечён или плохо подключён</translation>
    </message>
    <message>
        <source>成功登录</source>
        <translation>: вход выполнен</translation>
    </message>
    <message>
        <source>成功登出</source>
        <translation>: выход выполнен</translation>
    </message>
    <message>
        <source>模腔连续%1次合格，请确认后复位！</source>
        <translation>Форма годна подряд: %1,
проверьте и сбросьте!</translation>
    </message>
    <message>
        <source>停止检测后触发检测次数达到%1次,
请确认开始检测</source>
        <translation>Запусков при стопе контроля: %1,
подтвердите старт контроля</translation>
    </message>
    <message>
        <source>提示：该次检测没有启用！</source>
        <translation>Внимание: эта проверка
не включена!</translation>
    </message>
    <message>
        <source>提示：当前为%1状态,无法抓拍%2！</source>
        <translation>Сейчас «%1»,
снимок «%2»
невозможен!</translation>
    </message>
    <message>
        <source>右模</source>
        <translation>Правая форма</translation>
    </message>
    <message>
        <source>左模</source>
        <translation>Левая форма</translation>
    </message>
</context>
</TS>
